/*
 * Runs the mailbox driver against a simulated engine and judges it by register writes, executed
 * marks and reported completions. A test brings the board up first and makes a Client after that,
 * since the client requests its channel and takes a power reference on construction. Its packets
 * run on the engine as the virtual clock moves, and the driver's callback appends each result to
 * the client's list. Tests therefore sleep to let the thread advance, and steer the interleaving
 * with interrupt latency, events and injected failures.
 */
#include "drivers/mailbox/mdgcembox.h"

#include <list>
#include <numeric>

#include "platform/host/io/mailbox.h"
#include "platform/include/cmdq.h"
#include "platform/include/pm_runtime.h"
#include "sim/hardware/mediatek/gce.h"
#include "tests/support/board_test.h"

namespace vestrel::test {
namespace {

using sim::Gce;
using sim::Write;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Pair;

/// The registers of thread 3, which is the client's first channel.
constexpr u32 thread = 0x280;

/// A client as the display drivers are: it keeps the engine powered while it has packets out.
class Client {
public:
    /// Which packet, counting from 0, and how it ended.
    std::vector<std::pair<size_t, Error>> completions;
    std::unique_ptr<host::MailboxClient> mailbox;
    dma_addr_t first_address = 0x40001000;

    explicit Client(sim::Board& board) : engine_(board.device_at("gce0"))
    {
        const auto receive = [this](void* message) {
            const auto& done = *static_cast<cmdq_cb_data*>(message);
            // The downcast holds because the packets that get queued are Packet objects made by
            // send. A bare cmdq_pkt may be passed to the mailbox only where it is sure to be
            // refused.
            completions.emplace_back(static_cast<Packet*>(done.pkt)->number, done.status);
        };
        mailbox = host::MailboxClient::request(host::node("client"), 0, receive).value_or(nullptr);
        powered_ = mailbox && pm_runtime_resume_and_get(engine_);
    }

    ~Client()
    {
        // The channel goes first, while packets_ and completions still exist for a last callback.
        // The buffers are unmapped only once the driver has no more use for them.
        mailbox.reset();
        release_power();
        for (const Packet& packet : packets_)
            host::dma_unmap_single(engine_, packet.pa_base);
    }

    bool ready() const { return powered_; }

    void release_power()
    {
        // The exchange makes a second call do nothing: some tests release the power early, and the
        // destructor calls this again.
        if (std::exchange(powered_, false))
            pm_runtime_put_autosuspend(engine_);
    }

    /// Sends the instructions, followed by the signal that they are done and the spare slot.
    Result<> send(std::vector<u64> instructions)
    {
        instructions.insert(instructions.end(), {Gce::signal_done, Gce::nop});
        const MutableBytes bytes{reinterpret_cast<u8*>(instructions.data()), instructions.size() * 8};
        host::place_next_dma_at(first_address + 0x1000 * packets_.size());
        const cmdq_pkt record{instructions.data(), TRY(host::dma_map_single(engine_, bytes)), bytes.size()};
        // Moving the vector keeps its buffer in place, so the pointer and the mapping in record
        // stay valid. The list keeps each packet at a fixed address, which the driver holds until
        // completion. A packet whose send fails stays listed too, and the destructor unmaps it.
        return mailbox->send(
            static_cast<cmdq_pkt*>(&packets_.emplace_back(record, packets_.size(), std::move(instructions))));
    }

    u64 last_word_of_first_packet() const { return packets_.front().words.back(); }

    /// Flushes with no limit of the driver's own, as a client that must see its packets through does, but
    /// waits for that on the virtual clock for `bound` only. Without the engine's interrupt the thread is
    /// never disabled, and the flush would wait for ever; then the channel is shut down, which ends it.
    testing::AssertionResult drains(host::Duration bound = 1ms)
    {
        std::optional<Result<>> flushed;
        const host::Task flusher = host::spawn("client flush", [&] { flushed = mailbox->flush(0); });
        const bool in_time = host::sleep_until([&] { return flushed.has_value(); }, bound);
        // Taken before the disconnect, so that packets it aborts are not counted as completed.
        const size_t completed = completions.size();
        if (!in_time)
            mailbox->disconnect();
        host::join(flusher);
        if (!in_time)
            return testing::AssertionFailure()
                   << host::format("the flush still waited after %lld us, with %zu of %zu packets completed: "
                                   "the thread was never disabled, as if the engine's interrupt was lost",
                                   static_cast<long long>(bound / 1us), completed, packets_.size());
        return succeeded(*flushed);
    }

private:
    struct Packet : cmdq_pkt {
        size_t number;
        std::vector<u64> words;
    };

    device& engine_;
    bool powered_ = false;
    std::list<Packet> packets_;
};

// Members are initialised in this order, so the board is up before the client requests its
// channel. Destruction runs in reverse, so the client goes while the board still exists.
struct Mailbox : testing::Test {
    TestBoard board{"mt8196-gce"};
    Gce& gce = board.model<Gce>("gce0");
    Result<> up = board.bring_up();
    Client client{board};
    sim::Clock& clock = board.model<sim::Clock>("gce0_clock");
};

struct Chip {
    const char* name;
    u32 threads;
    // How far addresses are shifted right for the engine. With 3, a 32-bit field reaches 32 GiB
    // instead of 4.
    u8 shift;
    /// What GCTL gets at probe, at resume and at suspend.
    std::vector<u32> gctl;
    bool needs_both_clocks;
};

const Chip chips[] = {
    {"mt6779", 24, 3, {}, false},       {"mt8173", 16, 0, {}, false},
    {"mt8183", 24, 0, {}, false},       {"mt8186", 24, 3, {0x70007, 0x70007, 7}, false},
    {"mt8188", 32, 3, {7, 7, 7}, true}, {"mt8192", 24, 3, {7, 7, 7}, false},
    {"mt8195", 24, 3, {7, 7, 7}, true}, {"mt8196", 32, 3, {0x70007, 0x70007, 7}, true},
};

TEST(Chips, EachIsInitialisedRunsAChainAndKnowsItsThreads)
{
    for (const Chip& chip : chips) {
        SCOPED_TRACE(chip.name);
        const bool is_mt8196 = chip.name == std::string{"mt8196"};
        TestBoard board{"mt8196-gce"};
        host::node("gce0").set_string("compatible", host::format("mediatek,%s-gce", chip.name));
        const u32 engine = host::node("gce0").cells("phandle").at(0);
        // One channel on the last thread and one just past it, which the request below must
        // refuse.
        host::node("client").set_cells("mboxes", {engine, chip.threads - 1, 0, engine, chip.threads, 0});
        ASSERT_OK(board.bring_up());
        Gce& gce = board.model<Gce>("gce0");

        std::vector<u32> tokens(1024);
        std::iota(tokens.begin(), tokens.end(), 0);
        EXPECT_EQ(gce.registers.writes_to(0x68), tokens);
        EXPECT_EQ(gce.registers[0x30], 0x3200U);
        EXPECT_EQ(gce.registers[0x50c4], is_mt8196 ? 0xfU : 0);
        EXPECT_EQ(host::MailboxClient::request(host::node("client"), 1, {}).error(), Error::einval);
        const CoherentMemory memory = must(dma_alloc_coherent(board.device_at("gce0"), 8));
        EXPECT_EQ(memory.address >= 4 * GiB, chip.shift != 0);
        dma_free_coherent(board.device_at("gce0"), memory);
        {
            Client client{board};
            EXPECT_EQ(board.model<sim::Clock>("gce1_clock").on(), chip.needs_both_clocks);
            cmdq_mbox_priv addressing{};
            EXPORTED(cmdq_get_mbox_priv)(client.mailbox->channel(), addressing);
            EXPECT_EQ(addressing.shift_pa, chip.shift);
            EXPECT_EQ(addressing.mminfra_offset, is_mt8196 ? 0x80000000 : 0);
            EXPECT_EQ(EXPORTED(cmdq_get_shift_pa)(client.mailbox->channel()), chip.shift);

            ASSERT_OK(client.send({Gce::mark(1)}));
            ASSERT_OK(client.send({Gce::mark(2)}));
            EXPECT_TRUE(client.drains());
            EXPECT_THAT(gce.marks, ElementsAre(1, 2));
            EXPECT_THAT(client.completions, ElementsAre(Pair(0, Error::none), Pair(1, Error::none)));
        }
        // The client's scope has ended and with it the power reference, so the engine suspends 100
        // ms after its last use. Only then is the third GCTL value written.
        host::sleep_for(101ms);
        EXPECT_EQ(gce.registers.writes_to(0x48), chip.gctl);
        EXPECT_EQ(gce.writes_without_clock, 0);
    }
}

TEST(Clocks, AnEngineThatNoAliasNamesLeavesAClockThatDoesNothing)
{
    TestBoard board{"mt8196-gce"};
    // This chip runs both clocks, but without the alias the second engine's clock is not found and
    // stays off.
    host::node("/aliases").remove("gce1");
    ASSERT_OK(board.bring_up());
    Gce& gce = board.model<Gce>("gce0");
    Client client{board};
    ASSERT_TRUE(client.ready());
    EXPECT_FALSE(board.model<sim::Clock>("gce1_clock").on());
    ASSERT_OK(client.send({Gce::mark(1)}));
    EXPECT_TRUE(client.drains());
    EXPECT_THAT(gce.marks, ElementsAre(1));
    EXPECT_EQ(gce.writes_without_clock, 0);
}

TEST_F(Mailbox, GivesEveryThreadItsVirtualMachine)
{
    const auto writes = gce.registers.writes();
    EXPECT_THAT(std::span{writes}.first(7), ElementsAreArray<Write>({{0x50c4, 0xf},
                                                                     {0x5018, 0x3fffffff},
                                                                     {0x501c, 0x3fffffff},
                                                                     {0x5020, 0x3fffffff},
                                                                     {0x5024, 0x3f},
                                                                     {0x48, 0x70007},
                                                                     {0x30, 0x3200}}));
}

TEST_F(Mailbox, ChainsPacketsAndCarriesOnAfterOneThatFails)
{
    gce.registers.clear_log();
    ASSERT_OK(client.send({Gce::wait_for_event, Gce::mark(1)}));
    // The start is 0x40001000 plus the chip's offset of 0x80000000, shifted right by 3:
    // 0x18000200. Two instructions and the two that send adds make 32 bytes, so the end is 4
    // higher. The write to 0x04 comes last, so the thread starts with its addresses in place.
    EXPECT_THAT(gce.registers.writes(), ElementsAreArray<Write>({{thread + 0x00, 1},
                                                                 {thread + 0x20, 0x18000200},
                                                                 {thread + 0x24, 0x18000204},
                                                                 {thread + 0x40, 2},
                                                                 {thread + 0x14, 0x13},
                                                                 {thread + 0x04, 1}}));

    // By now the engine has fetched the whole packet, with its last word as it was.
    host::sleep_for(10us);
    ASSERT_OK(client.send({Gce::illegal, Gce::mark(2)}));
    // The spare slot now leads to the second packet: 0x40002000 plus the offset, shifted right by
    // 3, is the low half, 0x18000400.
    EXPECT_EQ(client.last_word_of_first_packet(), 0x1000000118000400U);
    ASSERT_OK(client.send({Gce::mark(3), Gce::nop}));

    host::expect_log(" error");
    // The first packet has waited until now, so all three are chained before any ends. The illegal
    // instruction stops the second ahead of its mark, and the thread must still go on to the
    // third.
    gce.fire_event();
    host::sleep_for(100us);
    EXPECT_THAT(client.completions,
                ElementsAre(Pair(0, Error::none), Pair(1, Error::enoexec), Pair(2, Error::none)));
    EXPECT_THAT(gce.marks, ElementsAre(1, 3));
    EXPECT_EQ(gce.registers[thread + 0x04], 0U);
}

TEST_F(Mailbox, TellsPacketsAboveFourGibibytesApart)
{
    // The 35 bits are 32 plus the shift of 3. The second packet, at 0x5'0000'1000, becomes
    // 0x5'8000'1000 with the offset and 0xb0000200 after the shift, which fits the low half of the
    // jump.
    ASSERT_OK(dma_set_mask(board.device_at("gce0"), 35));
    client.first_address = 0x5'0000'0000;
    ASSERT_OK(client.send({Gce::mark(1)}));
    ASSERT_OK(client.send({Gce::wait_for_event, Gce::mark(2)}));
    EXPECT_EQ(client.last_word_of_first_packet(), 0x10000001'b0000200U);
    host::sleep_for(10us);
    EXPECT_THAT(client.completions, ElementsAre(Pair(0, Error::none)));
}

TEST_F(Mailbox, RestartsAThreadThatIsOnItsLastInstructionInsteadOfPatching)
{
    // After 2us the thread has reached its last instruction, but the late interrupt has not yet
    // reported it. A jump written there would go unseen, so the driver points the thread at the
    // second packet and leaves the spare slot a nop.
    gce.interrupt_latency = 50us;
    ASSERT_OK(client.send({Gce::mark(1)}));
    host::sleep_for(2us);
    ASSERT_OK(client.send({Gce::mark(2)}));
    EXPECT_EQ(gce.registers[thread + 0x20], 0x18000400U);
    EXPECT_EQ(client.last_word_of_first_packet(), Gce::nop);
}

TEST_F(Mailbox, QueuesNothingForAPacketThatItRefuses)
{
    u64 word = 0;
    cmdq_pkt too_short{&word, 0x40001000, 7};
    EXPECT_EQ(client.mailbox->send(&too_short).error(), Error::einval);
    host::inject({.call = "kzalloc"});
    // Even an empty list becomes two instructions, so this packet passes the size check and fails
    // on the injected allocation instead.
    EXPECT_EQ(client.send({}).error(), Error::enomem);
    EXPECT_EQ(gce.registers[thread + 0x04], 0U);
}

TEST_F(Mailbox, FlushAbortsAWaitingThreadAndTimesOutOnASlowOne)
{
    ASSERT_OK(client.send({Gce::wait_for_event}));
    ASSERT_OK(client.send({Gce::mark(1)}));
    host::sleep_for(10us);
    // The event never fires, so the flush aborts the waiting packet and the one chained behind it.
    EXPECT_TRUE(client.drains());
    EXPECT_THAT(client.completions, ElementsAre(Pair(0, Error::econnaborted), Pair(1, Error::econnaborted)));
    EXPECT_EQ(gce.registers[thread + 0x04], 0U);

    host::expect_log("Fail to wait GCE thread 0x280 done");
    // This thread waits for no event, so the flush lets it run and gives up after its limit of
    // 40us, before the 102 instructions are through.
    ASSERT_OK(client.send(std::vector(100, Gce::nop)));
    const auto start = host::now();
    EXPECT_EQ(client.mailbox->flush(40).error(), Error::efault);
    EXPECT_EQ(host::now() - start, 40us);
    EXPECT_THAT(gce.marks, IsEmpty());
}

TEST_F(Mailbox, FlushDropsItsReferenceWhenTheResumeFails)
{
    client.release_power();
    // Outlasts the autosuspend delay. Otherwise the flush would find the engine still on and never
    // reach the failing clock.
    host::sleep_for(101ms);
    host::inject({.call = "clk_enable", .subject = "gce1_clock"});
    EXPECT_EQ(client.mailbox->flush(0).error(), Error::eio);
    EXPECT_FALSE(clock.on());
}

TEST_F(Mailbox, UnbindingCompletesWhatIsFinishedAndAbortsTheRestWhileTheClockRuns)
{
    // The first packet is done within 10us, but its interrupt is still on the way when the driver
    // is unbound. The driver must therefore tell from the thread's position that this packet
    // succeeded and that the second, still waiting, did not.
    gce.interrupt_latency = 1ms;
    ASSERT_OK(client.send({Gce::mark(1)}));
    ASSERT_OK(client.send({Gce::wait_for_event, Gce::nop}));
    host::sleep_for(10us);
    // From here the client holds no power, so the driver itself has to keep the clock running for
    // its last register writes.
    client.release_power();

    host::unbind(board.device_at("gce0"));
    EXPECT_THAT(client.completions, ElementsAre(Pair(0, Error::none), Pair(1, Error::econnaborted)));
    EXPECT_FALSE(clock.on());
    EXPECT_EQ(gce.writes_without_clock, 0);
}

TEST_F(Mailbox, ReportsAThreadThatWillNotResetOrSuspendAndGoesOn)
{
    host::expect_log("reset GCE thread 0x280 failed");
    host::expect_log("suspend GCE thread 0x280 failed");
    host::expect_log("WARNING");
    gce.stuck = true;
    gce.registers.clear_log();
    EXPECT_OK(client.send({Gce::mark(1)}));
    // Accesses that are not writes are reads. The engine never answers, so the exact count shows
    // that the driver's polling is bounded.
    EXPECT_EQ(gce.registers.accesses().size() - gce.registers.writes().size(), 10002U);
    // The thread counts as running now, so this send tries to suspend it, where the first one
    // tried to reset it.
    EXPECT_OK(client.send({Gce::mark(2)}));
    gce.stuck = false;
}

TEST_F(Mailbox, SuspendsAHundredMillisecondsAfterItsLastInterruptOrFlush)
{
    host::sleep_for(500ms);
    ASSERT_OK(client.send({}));
    host::sleep_for(10us);
    client.release_power();
    host::sleep_for(99ms);
    EXPECT_TRUE(clock.on());
    // The interrupt came within the 10us before the release, so by now its 100 ms are over.
    host::sleep_for(1ms);
    EXPECT_FALSE(clock.on());

    // Nothing is queued, yet the flush resumes the engine and starts the delay anew.
    EXPECT_TRUE(client.drains());
    host::sleep_for(99ms);
    EXPECT_TRUE(clock.on());
    host::sleep_for(2ms);
    EXPECT_FALSE(clock.on());
}

TEST_F(Mailbox, SystemSleepStopsTheClockAndWarnsOfRunningTasks)
{
    ASSERT_OK(client.send({Gce::wait_for_event, Gce::mark(1)}));
    host::expect_log("exist running task(s) in suspend");
    ASSERT_OK(host::system_suspend());
    EXPECT_FALSE(clock.on());

    ASSERT_OK(host::system_resume());
    // Gives the thread time to arrive at its wait before the event fires.
    host::sleep_for(10us);
    gce.fire_event();
    host::sleep_for(10us);
    EXPECT_THAT(client.completions, ElementsAre(Pair(0, Error::none)));
}

TEST_F(Mailbox, WarnsOfASendOnlyWhileTheSystemSleeps)
{
    host::expect_log("cmdq_mbox_send_data");
    ASSERT_OK(host::system_suspend());
    EXPECT_OK(client.send({}));
    ASSERT_OK(host::system_resume());
    EXPECT_OK(client.send({}));
    // The second send must add no warning of its own.
    EXPECT_EQ(host::times_logged("WARNING"), 1U);
}

TEST(Races, EveryPacketCompletesOnceAndInOrder)
{
    constexpr u32 packets = 40;
    for (u32 seed = 1; seed <= 60 && !HasFailure(); ++seed) {
        TestBoard board{"mt8196-gce", seed};
        host::node("gce1").set_string("status", "disabled");
        if (seed % 2)
            host::node("gce0").set_cells("dma-coherent", {});
        ASSERT_OK(board.bring_up());
        Gce& gce = board.model<Gce>("gce0");
        Client client{board};

        std::vector<std::pair<size_t, Error>> completions;
        std::vector<u32> marks;
        for (u32 number = 0; number < packets; ++number) {
            auto& random = host::random_source();
            // Interrupts come 0 to 3us late, packets hold 1 to 4 instructions besides the two that
            // send adds, and the pauses last 0 to 8us. Sends thus meet a thread in mid-packet, on
            // its last instruction or already idle.
            gce.interrupt_latency = random() % 4 * 1us;
            std::vector<u64> instructions(1 + random() % 4, Gce::nop);
            instructions.back() = Gce::mark(number);
            ASSERT_OK(client.send(instructions));
            host::sleep_for(random() % 9 * 1us);
            completions.emplace_back(number, Error::none);
            marks.push_back(number);
        }
        EXPECT_OK(client.mailbox->flush(1000));
        EXPECT_EQ(client.completions, completions);
        EXPECT_EQ(gce.marks, marks);
    }
}

TEST(Sweep, NothingIsLeftBehindWhicheverCallFails)
{
    const auto use = [](sim::Board& board) {
        Client client{board};
        // The failing call may have been the channel request or the resume; without a mailbox the
        // calls below would dereference null.
        if (!client.ready())
            return;
        std::ignore = client.send({Gce::mark(1)});
        std::ignore = client.send({Gce::mark(2)});
        // Allowed rather than expected, since whether a task is still running here depends on
        // which call failed.
        host::allow_log("exist running task(s) in suspend");
        std::ignore = host::system_suspend();
        std::ignore = host::system_resume();
        std::ignore = client.mailbox->flush(1000);
    };
    EXPECT_GT(sweep_failures("mt8196-gce", use), 30U);
}

} // namespace
} // namespace vestrel::test
