/*
 * Drives the bit-banged I2C algorithm over simulated wires and compares three views of each
 * transfer: the result, the bytes seen on the wires and the time taken. The Bus fixture brings up
 * a board with memories on it, run() sends messages through transfer(), and an external decoder
 * gives a second opinion on some waveforms. Faults of the lines themselves are scripted with
 * LoopbackAdapter, which has no wires and hands back what was driven. The bit_test parameter has
 * to be set by loading the module before an adapter is added.
 */
#include "drivers/i2c-bitbang/softi2c.h"

#include <regex>

#include "sim/hardware/i2c/wires.h"
#include "tests/support/board_test.h"
#include "tests/support/command.h"

namespace vestrel::test {
namespace {

using sim::I2cMemory;
using sim::I2cWires;
using testing::ElementsAre;

/// A message that owns its bytes, with room for a block to follow them.
struct Message {
    u16 address;
    u16 flags;
    std::vector<u8> bytes;
};

Message write_to(u16 address, std::vector<u8> bytes, u16 flags = 0)
{
    return {address, flags, std::move(bytes)};
}

Message read_from(u16 address, size_t count, u16 flags = 0)
{
    return {address, static_cast<u16>(flags | I2C_M_RD), std::vector<u8>(count)};
}

Result<size_t> transfer(i2c_adapter& adapter, std::vector<Message>& messages)
{
    std::vector<i2c_msg> records;
    // The length is taken before the buffer grows, because the driver may be told of no more than
    // the caller asked for. The pointer is taken after it, because growing can move the bytes.
    for (Message& message : messages) {
        const u16 length = message.bytes.size();
        message.bytes.resize(length + (message.flags & I2C_M_RECV_LEN ? I2C_SMBUS_BLOCK_MAX : 0));
        records.push_back({message.address, message.flags, length, message.bytes.data()});
    }
    const auto done = i2c_transfer(adapter, records);
    // For a block the driver adds the received count to the record's length: 1 asked for and a
    // count of 2 leave 3 bytes. Trimming to it removes the spare room, after a failure too.
    for (size_t i = 0; i < messages.size(); ++i)
        messages[i].bytes.resize(records[i].len);
    return done;
}

struct Bus : testing::Test {
    Bus()
    {
        // Offset 4 starts a valid block of two bytes. Offsets 7 and 8 hold the counts 33 and 0,
        // just outside the permitted 1 to 32.
        eeprom.bytes = {0x11, 0x22, 0x33, 0x44, 2, 0xc1, 0xc2, 33, 0};
        board.model<I2cMemory>("far_eeprom").bytes = {0x5a};
    }

    Result<size_t> run(std::vector<Message> messages)
    {
        // Kept in a member so that a test can look at the bytes received after the call has
        // returned.
        last = std::move(messages);
        return transfer(*adapter, last);
    }

    /// What an outside decoder makes of the waveform, one annotation after the other.
    std::string decoded()
    {
        const auto decoder =
            run_command("sigrok-cli -i {} -I vcd -P i2c:scl=scl:sda=sda -A i2c=addr-data", wires.waveform());
        EXPECT_EQ(decoder.status, 0) << decoder.output;
        // Drops the decoder's prefix and its separate Read and Write lines, then joins the rest:
        // "i2c-1: Start" and a newline become "Start; ".
        const std::string words =
            std::regex_replace(decoder.output, std::regex{"i2c-1: (Read\n|Write\n)?"}, "");
        return std::regex_replace(words, std::regex{"\n"}, "; ");
    }

    TestBoard board{"i2c-bitbang"};
    // Members are initialised in the order of their declaration, so the board is up before its
    // models and its adapter are looked up.
    Result<> up = board.bring_up();
    I2cWires& wires = board.model<I2cWires>("wires");
    I2cMemory& eeprom = board.model<I2cMemory>("eeprom");
    AdapterRef adapter = of_get_i2c_adapter_by_node(&host::node("wires"));
    std::vector<Message> last;
};

TEST_F(Bus, WritesThenReadsAfterARepeatedStart)
{
    EXPECT_EQ(must(run({write_to(0x50, {1}), read_from(0x50, 3)})), 2U);
    // The clock is simulated, so the time is exact. It covers six bytes of nine pulses each as
    // well as the start, repeated start and stop, and moves with any change to the delays.
    EXPECT_EQ(host::now(), 575us);
    EXPECT_THAT(last[1].bytes, ElementsAre(0x22, 0x33, 0x44));
    EXPECT_EQ(decoded(),
              "Start; Address write: 50; ACK; Data write: 01; ACK; Start repeat; Address read: 50; ACK; "
              "Data read: 22; ACK; Data read: 33; ACK; Data read: 44; NACK; Stop; ");
}

TEST_F(Bus, TriesAnAbsentAddressFourTimes)
{
    // The address is refused, so the data byte is never sent, and each attempt ends with its own
    // stop before the next begins.
    EXPECT_EQ(run({write_to(0x51, {1})}).error(), Error::enxio);
    EXPECT_EQ(host::now(), 455us);
    const std::string attempt = "Start; Address write: 51; NACK; Stop; ";
    EXPECT_EQ(decoded(), attempt + attempt + attempt + attempt);
}

TEST_F(Bus, ReadsABlockFromATargetThatStretchesTheClock)
{
    wires.stretch_clock(300us);
    // The target's first byte gives the count of those that follow, so a read of one byte grows to
    // three.
    EXPECT_OK(run({write_to(0x50, {4}), read_from(0x50, 1, I2C_M_RECV_LEN)}));
    EXPECT_THAT(last[1].bytes, ElementsAre(2, 0xc1, 0xc2));
    // Six bytes also cross the wires in the first test and take 575us there, so more than 1500us
    // means that the driver did wait for the clock.
    EXPECT_GT(host::now(), 5 * 300us);
    EXPECT_EQ(decoded(),
              "Start; Address write: 50; ACK; Data write: 04; ACK; Start repeat; Address read: 50; ACK; "
              "Data read: 02; ACK; Data read: C1; ACK; Data read: C2; NACK; Stop; ");
}

TEST_F(Bus, FollowsTheFlagsAndReportsWhatIsRefused)
{
    struct Case {
        std::vector<Message> messages;
        std::string on_the_wires;
        Error error = Error::none;
        std::string logged = {};
    };
    // Bytes are in hex, with + for an acknowledge and - for none. The ten-bit address 0x2a5 is
    // sent as f4, which is f0 with the top bits 10 shifted left by one, and then a5; reading
    // repeats the first byte as f5. A refused first byte is retried up to four attempts, a refused
    // second byte is not. Where a missing acknowledge is ignored, an absent target reads as ff.
    const Case cases[] = {
        {{}, "S P"},
        {{read_from(0x2a5, 1, I2C_M_TEN)}, "S f4+ a5+ Sr f5+ 5a- P"},
        {{write_to(0x2a5, {9}, I2C_M_TEN)}, "S f4+ a5+ 09+ P"},
        {{write_to(0x1a5, {}, I2C_M_TEN)},
         "S f2- P S f2- P S f2- P S f2- P",
         Error::enxio,
         "died at extended address code"},
        {{write_to(0x2a6, {}, I2C_M_TEN)}, "S f4+ a6- P", Error::enxio, "died at 2nd address code"},
        {{read_from(0x1a5, 1, I2C_M_TEN | I2C_M_IGNORE_NAK)}, "S f2- a5- Sr f3- ff- P"},
        {{write_to(0x50, {0x20}), write_to(0x50, {7}, I2C_M_NOSTART)}, "S a0+ 20+ 07+ P"},
        {{write_to(0x50, {0}, I2C_M_STOP), read_from(0x50, 1)}, "S a0+ 00+ P S a1+ 11- P"},
        {{read_from(0x50, 0, I2C_M_REV_DIR_ADDR)}, "S a0+ P"},
        {{write_to(0x50, {0x80, 1, 2})}, "S a0+ 80+ 01- P", Error::eio, "sendbytes: NAK bailout."},
        {{write_to(0x50, {0x80, 1, 2}, I2C_M_IGNORE_NAK)}, "S a0+ 80+ 01- 02- P"},
        {{write_to(0x51, {1}, I2C_M_IGNORE_NAK)}, "S a2- 01- P"},
        {{write_to(0x50, {7}), read_from(0x50, 1, I2C_M_RECV_LEN)},
         "S a0+ 07+ Sr a1+ 21- P",
         Error::eproto,
         "readbytes: invalid block length (33)"},
        {{write_to(0x50, {8}), read_from(0x50, 1, I2C_M_RECV_LEN)},
         "S a0+ 08+ Sr a1+ 00- P",
         Error::eproto,
         "readbytes: invalid block length (0)"},
        // Eight pulses and no ninth: the byte is never finished.
        {{read_from(0x50, 1, I2C_M_NO_RD_ACK)}, "S a1+ P"},
    };

    // Data for offset 0x80 is refused while offset 0x20 still takes it, so one memory serves both
    // kinds of case.
    eeprom.writable = 0x80;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.on_the_wires);
        if (!test.logged.empty())
            host::expect_log(test.logged);
        // run() takes a copy, which leaves the messages of the case intact for the count below.
        const Result<size_t> done = run(test.messages);
        EXPECT_EQ(done.error(), test.error);
        if (done)
            EXPECT_EQ(*done, test.messages.size());
        EXPECT_EQ(wires.take_transcript(), test.on_the_wires);
    }
    EXPECT_EQ(adapter->algo->functionality(*adapter), 0x0fff801fU);
}

TEST(JammedClock, EndsTheTransferWithTheErrorOfWhereItStuck)
{
    struct Case {
        Message message;
        /// The START is edge 1, and the address byte ends with edge 10.
        int edge;
        Error error;
        std::string logged;
    };
    // Edge 12 lies in the byte after the address, and 18 follows its eighth bit, where the
    // acknowledge is due. A ten-bit address takes two bytes, up to edge 19; the repeated start
    // adds edge 20, so 21 falls into the repeated address byte.
    const Case cases[] = {
        {write_to(0x50, {1}), 3, Error::enxio, ""},
        {write_to(0x50, {1}), 12, Error::etimedout, "sendbytes: error -110"},
        {read_from(0x50, 1), 12, Error::eio, ""},
        {read_from(0x50, 1), 18, Error::etimedout, "readbytes: ack/nak timeout"},
        {read_from(0x2a5, 1, I2C_M_TEN), 21, Error::eio, "died at repeated address code"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.edge);
        // The jam outlasts the transfer, so each case gets a board of its own.
        TestBoard board{"i2c-bitbang"};
        ASSERT_OK(board.bring_up());
        const AdapterRef adapter = of_get_i2c_adapter_by_node(&host::node("wires"));
        static_cast<softi2c_data*>(adapter->algo_data)->timeout_jiffies = 2;
        board.model<I2cWires>("wires").jam_clock_at_edge(test.edge);
        if (!test.logged.empty())
            host::expect_log(test.logged);

        std::vector messages{test.message};
        EXPECT_EQ(transfer(*adapter, messages).error(), test.error);
        // A time-out of two jiffies is over before 3100us, as the stretching test below shows.
        // More than 4ms therefore means that the driver waited for the stuck clock again after the
        // first time-out.
        EXPECT_GT(host::now(), 2 * 2ms);
    }
}

TEST_F(Bus, RetriesInAtomicContextWithoutYielding)
{
    spinlock lock{"test"};
    // Held to the end of the test, so all the transfers here run with interrupts off.
    const auto locked = spin_lock_irqsave(lock);
    EXPECT_EQ(run({write_to(0x51, {})}).error(), Error::enxio);
    // The same 455us as in the test with an absent address outside the lock: the retries and their
    // pauses do not change.
    EXPECT_EQ(host::now(), 455us);

    // Clearing the flag brings a warning but does not stop the transfer.
    static_cast<softi2c_data*>(adapter->algo_data)->atomic_ok = false;
    host::expect_log("not flagged for atomic transfers");
    EXPECT_OK(run({write_to(0x50, {})}));
}

/// An adapter whose lines read back what is driven, but for one scripted reading.
struct LoopbackAdapter : i2c_adapter {
    LoopbackAdapter()
    {
        name = "loopback";
        algo_data = &lines;
    }

    ~LoopbackAdapter()
    {
        // Registration can be refused, and then there is no adapter to delete.
        if (dev.core)
            i2c_del_adapter(*this);
    }

    static LoopbackAdapter& of(void* data) { return *static_cast<LoopbackAdapter*>(data); }
    // Counts the readings of both lines together, starting at 1, and inverts the one that matches.
    // With wrong_reading left at 0 none does.
    bool sense(bool level) { return level != (++readings == wrong_reading); }

    bool sda = true;
    bool scl = true;
    int readings = 0;
    int wrong_reading = 0;
    Error pre_transfer_result = Error::none;
    // Counts the calls of post_transfer, which have to pair up with successful calls of
    // pre_transfer.
    int transfers_ended = 0;
    softi2c_data lines{
        .data = this,
        .set_sda = [](void* data, bool high) { of(data).sda = high; },
        .set_scl = [](void* data, bool high) { of(data).scl = high; },
        .get_sda = [](void* data) { return of(data).sense(of(data).sda); },
        .get_scl = [](void* data) { return of(data).sense(of(data).scl); },
        .pre_transfer = [](i2c_adapter& self) -> Result<> {
            return static_cast<LoopbackAdapter&>(self).pre_transfer_result;
        },
        .post_transfer = [](i2c_adapter& self) { ++static_cast<LoopbackAdapter&>(self).transfers_ended; },
        .half_period_us = 5,
        .timeout_jiffies = 1,
    };
};

TEST(LineCheck, NamesTheFirstFaultAndRefusesTheBusOnlyAtLevelTwo)
{
    // The ninth reading is the wait for SCL to rise, which just reads again.
    const std::pair<int, const char*> findings[] = {
        {1, "bus seems to be busy (scl=1, sda=0)"},
        {2, "bus seems to be busy (scl=0, sda=1)"},
        {3, "SDA stuck high!"},
        {4, "SCL unexpected low while pulling SDA low!"},
        {5, "SDA stuck low!"},
        {6, "SCL unexpected low while pulling SDA high!"},
        {7, "SCL stuck high!"},
        {8, "SDA unexpected low while pulling SCL low!"},
        {9, "Test OK"},
        {10, "SCL stuck low!"},
        {11, "SDA unexpected low while pulling SCL high!"},
    };
    for (const int level : {1, 2}) {
        // The check drives one line at a time and reads both back. Reading 3, for instance,
        // follows SDA being pulled low; inverted, it says high, and the finding is "SDA stuck
        // high!".
        for (const auto& [reading, finding] : findings) {
            SCOPED_TRACE(finding);
            TestBoard board{"i2c-bitbang"};
            ASSERT_OK(host::load_module("softi2c", {{"bit_test", level}}));
            LoopbackAdapter adapter;
            adapter.wrong_reading = reading;
            host::expect_log(std::string{"loopback: "} + finding);

            // Level 1 reports the fault and adds the bus all the same, while level 2 refuses it.
            // Reading 9 does no harm, because the wait simply reads once more.
            EXPECT_EQ(EXPORTED(i2c_bit_add_bus)(adapter).error(),
                      level == 2 && reading != 9 ? Error::enodev : Error::none);
            // The check stops at its first fault, but it still lets both lines go high and ends
            // the transfer it began.
            EXPECT_EQ(host::times_logged("loopback: "), 1U);
            EXPECT_TRUE(adapter.sda && adapter.scl);
            EXPECT_EQ(adapter.transfers_ended, 1);
        }
    }
}

TEST(LineCheck, FailsWithoutTouchingABusThatCannotBeClaimed)
{
    TestBoard board{"i2c-bitbang"};
    ASSERT_OK(host::load_module("softi2c", {{"bit_test", 2}}));
    LoopbackAdapter adapter;
    adapter.pre_transfer_result = Error::ebusy;
    // The cause, ebusy, is not passed on. As the bus was never claimed, no line may be read and
    // nothing may be ended.
    EXPECT_EQ(EXPORTED(i2c_bit_add_bus)(adapter).error(), Error::enodev);
    EXPECT_EQ(adapter.readings, 0);
    EXPECT_EQ(adapter.transfers_ended, 0);
}

TEST_F(Bus, WaitsForAStretchedClockAsLongAsItsTimeOutAndNoLonger)
{
    static_cast<softi2c_data*>(adapter->algo_data)->timeout_jiffies = 2;
    // A stretch of 2ms still fits a time-out of two jiffies, and 3100us does not.
    wires.stretch_clock(2ms);
    EXPECT_OK(run({write_to(0x50, {1})}));

    host::expect_log("sendbytes: error -110");
    wires.stretch_clock(3100us);
    EXPECT_EQ(run({write_to(0x50, {1})}).error(), Error::etimedout);
}

TEST(Registration, ABusThatCannotBeReadIsMarkedAndCanOnlyWrite)
{
    TestBoard board{"i2c-bitbang"};
    ASSERT_OK(host::load_module("softi2c", {{"bit_test", 2}}));
    LoopbackAdapter adapter;
    adapter.nr = 7;
    // Cleared before registration, which looks for these functions to decide what to test and
    // which warnings to give. Even at level 2 a line that cannot be read is no reason to refuse
    // the bus.
    adapter.lines.get_sda = adapter.lines.get_scl = nullptr;
    for (const char* text :
         {"loopback: SDA is write-only, testing not possible",
          "loopback: SCL is write-only, testing not possible", "i2c-7: Not I2C compliant: can't read SDA",
          "i2c-7: Not I2C compliant: can't read SCL", "i2c-7: Bus may be unreliable"})
        host::expect_log(text);

    ASSERT_OK(EXPORTED(i2c_bit_add_numbered_bus)(adapter));
    EXPECT_EQ(adapter.algo, &EXPORTED(i2c_bit_algo));
    // 0x10 marks an adapter that cannot cope with clock stretching, since it has no way to see SCL
    // held low.
    EXPECT_EQ(adapter.quirks->flags, 0x10U);
    std::vector write{write_to(0x50, {1})};
    // Without SDA there is no acknowledge to read, so the write counts as accepted.
    EXPECT_OK(transfer(adapter, write));
    std::vector read{read_from(0x50, 1)};
    EXPECT_EQ(transfer(adapter, read).error(), Error::eopnotsupp);
    // One for the check during registration, one for the write and one for the read that was
    // turned down.
    EXPECT_EQ(adapter.transfers_ended, 3);

    const auto before = host::now();
    // When the bus cannot be claimed, the error comes back unchanged, no time passes and
    // post_transfer is not called.
    adapter.pre_transfer_result = Error::ebusy;
    EXPECT_EQ(transfer(adapter, write).error(), Error::ebusy);
    EXPECT_EQ(host::now(), before);
    EXPECT_EQ(adapter.transfers_ended, 3);
}

TEST(Sweep, NothingIsLeftBehindWhicheverCallFails)
{
    const auto use = [](sim::Board&) {
        std::vector messages{write_to(0x50, {0}), read_from(0x50, 1)};
        // The failure may have struck while the board came up, in which case there is no adapter
        // to use.
        if (const AdapterRef adapter = of_get_i2c_adapter_by_node(&host::node("wires")))
            std::ignore = transfer(*adapter, messages);
    };
    EXPECT_GT(sweep_failures("i2c-bitbang", use), 5U);
}

} // namespace
} // namespace vestrel::test
