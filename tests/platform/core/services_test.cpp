// The semantics of the services that modules' error paths and races depend on.

#include <map>
#include <set>

#include "platform/include/gpio.h"
#include "platform/include/interrupt.h"
#include "platform/include/mmio.h"
#include "platform/include/reset.h"
#include "platform/include/time.h"
#include "platform/include/workqueue.h"
#include "tests/support/board_test.h"

namespace vestrel::test {
namespace {

using sim::record_event;
using sim::take_events;
using testing::ElementsAre;
using testing::IsEmpty;

// Three tasks compete for one mutex, and each adds its name once it holds it, so the string is the
// order in which the lock was won.
std::string order_of_three_tasks(u32 seed)
{
    const TestBoard board{"test-rig", seed};
    std::string order;
    mutex lock{"test"};
    for (const char name : {'a', 'b', 'c'}) {
        // The name is captured by value because the loop variable changes. The lock and the string
        // are captured by reference, so the tasks have to be finished before this function
        // returns.
        host::spawn({name}, [&, name] {
            const auto held = mutex_lock(lock);
            order += name;
            // Sleeping with the lock held makes the others queue up. Three holders at 1 s each
            // account for the 3 s below.
            msleep(1000);
        });
    }
    host::sleep_for(3s);
    host::settle();
    return order;
}

/// Words that start as 0xffff0000, and the accesses made to them.
struct RecordedWords : RegisterAccess {
    // Mutable because the access functions are const, as is the object in the test.
    mutable std::map<u32, u32> words;
    mutable std::vector<std::string> accesses;

    u32 read(Register reg) const
    {
        accesses.push_back(host::format("read 0x%x", reg.offset));
        // Inserts the starting value only for a word that is not there yet, so an earlier write is
        // what a later read returns.
        return words.try_emplace(reg.offset, 0xffff0000).first->second;
    }
    void write_word(Register reg, u32 value) const
    {
        accesses.push_back(host::format("write 0x%x 0x%x", reg.offset, value));
        words[reg.offset] = value;
    }
    // Clears the bits under the mask and then puts the value in: 0xffff0000 with mask 0xf0 and
    // value 0x30 becomes 0xffff0030.
    void update(Register reg, Bits bits) const { write_word(reg, (read(reg) & ~bits.mask) | bits.value); }
};

TEST(RegisterSequence, StoresWholeWordsAndChangesOnlyTheBitsOfTheOtherSteps)
{
    // The first two forms store the whole word without reading it, even where the value is built
    // from a field. The other three read first: clearing 0x30000 in 0xffff0000 leaves 0xfffc0000.
    static constexpr RegisterWrite sequence[] = {
        {0x0, 0x12},
        {Register{0x4}, Field{7, 4}(0x3)},
        RegisterWrite::update(0x8, Field{7, 4}(0x3)),
        RegisterWrite::set_bits(0xc, 0x101),
        RegisterWrite::clear_bits(0x10, 0x30000),
    };
    const RecordedWords regs;
    regs.write(sequence);
    EXPECT_THAT(regs.accesses,
                ElementsAre("write 0x0 0x12", "write 0x4 0x30", "read 0x8", "write 0x8 0xffff0030",
                            "read 0xc", "write 0xc 0xffff0101", "read 0x10", "write 0x10 0xfffc0000"));

    regs.accesses.clear();
    // A pulse is two separate read-modify-writes, one to set bit 2 and one to clear it, so the
    // second read sees 0xffff0004.
    regs.pulse(Register{0x14}, Field{2});
    EXPECT_THAT(regs.accesses,
                ElementsAre("read 0x14", "write 0x14 0xffff0004", "read 0x14", "write 0x14 0xffff0000"));
}

// Three names have six orders, and the set sorts them, so they are listed alphabetically. The
// seeds are fixed and a seed repeats its order, so the result does not vary between runs.
TEST(Scheduler, ASeedPicksOneInterleavingAndTheSeedsReachThemAll)
{
    std::set<std::string> orders;
    for (u32 seed = 0; seed < 60; ++seed)
        orders.insert(order_of_three_tasks(seed));
    EXPECT_THAT(orders, ElementsAre("abc", "acb", "bac", "bca", "cab", "cba"));
    EXPECT_EQ(order_of_three_tasks(7), order_of_three_tasks(7));
}

struct Services : testing::Test {
    TestBoard board{"test-rig"};
    device& first = board.device_at("first");
    device& second = board.device_at("second");
};

// IRQF_NO_AUTOEN leaves the line disabled once. The extra disable makes that two, so the first
// enable delivers nothing and the second one does. The thread then runs from 0 to 5 ms and again
// from 5 to 10 ms.
TEST_F(Services, ALevelInterruptWaitsOutNestedDisablesAndItsOneShotThread)
{
    sim::Interrupt source{host::node("first")};
    const auto slow_thread = [](int, void* cookie) {
        record_event("thread");
        msleep(5);
        // At 5 ms the level stays up and causes the second run. At 10 ms the comparison fails and
        // the line drops, so there is no third.
        static_cast<sim::Interrupt*>(cookie)->set(host::now() < 10ms);
        return IRQ_HANDLED;
    };
    ASSERT_OK(request_threaded_irq(
        9,
        {.thread = slow_thread, .flags = IRQF_ONESHOT | IRQF_NO_AUTOEN, .name = "test", .cookie = &source}));
    // The first user did not ask to share the line, so a second one is turned away although it
    // offers to.
    EXPECT_EQ(
        request_threaded_irq(
            9,
            {.thread = slow_thread, .flags = IRQF_ONESHOT | IRQF_SHARED, .name = "other", .cookie = &source})
            .error(),
        Error::ebusy);

    source.set(true);
    disable_irq(9);
    enable_irq(9);
    host::settle();
    EXPECT_THAT(take_events(), IsEmpty());

    enable_irq(9);
    host::sleep_for(7ms);
    // Called at 7 ms, in the middle of the second run, and returns when the thread has finished,
    // which puts the clock at 10 ms.
    disable_irq(9);
    EXPECT_EQ(host::now(), 10ms);
    EXPECT_THAT(take_events(), ElementsAre("thread", "thread"));
    free_irq(9, &source);
}

// A user without a trigger accepts the one the line has, while two different triggers clash.
// IRQF_COND_ONESHOT goes along with a line of either kind, unlike a plain one-shot flag that just
// one of the two users sets.
TEST_F(Services, ASharedLineTakesOnlyUsersThatAgreeOnBeingOneShotAndOnTheTrigger)
{
    struct Case {
        u32 first;
        u32 second;
        Error result;
    };
    const Case cases[] = {
        {IRQF_SHARED, IRQF_SHARED, Error::none},
        {IRQF_SHARED, 0, Error::ebusy},
        {IRQF_SHARED | IRQF_TRIGGER_HIGH, IRQF_SHARED | IRQF_TRIGGER_HIGH, Error::none},
        {IRQF_SHARED | IRQF_TRIGGER_HIGH, IRQF_SHARED, Error::none},
        {IRQF_SHARED | IRQF_TRIGGER_HIGH, IRQF_SHARED | IRQF_TRIGGER_LOW, Error::ebusy},
        {IRQF_SHARED | IRQF_ONESHOT, IRQF_SHARED, Error::ebusy},
        {IRQF_SHARED, IRQF_SHARED | IRQF_ONESHOT, Error::ebusy},
        {IRQF_SHARED | IRQF_ONESHOT, IRQF_SHARED | IRQF_COND_ONESHOT, Error::none},
        {IRQF_SHARED | IRQF_COND_ONESHOT, IRQF_SHARED, Error::none},
    };
    const auto handler = [](int, void*) { return IRQ_NONE; };
    // Only the addresses are used, as cookies that tell the two users apart when they are freed.
    int first = 0, second = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << test.first << " then " << test.second);
        ASSERT_OK(request_threaded_irq(
            9, {.handler = handler, .flags = test.first, .name = "a", .cookie = &first}));
        EXPECT_EQ(request_threaded_irq(
                      9, {.handler = handler, .flags = test.second, .name = "b", .cookie = &second})
                      .error(),
                  test.result);
        // A request that was refused left nothing registered, so there is nothing to free for it.
        if (test.result == Error::none)
            free_irq(9, &second);
        free_irq(9, &first);
    }
    // On a shared line the cookie is what identifies a user, so a null one is refused.
    EXPECT_EQ(
        request_threaded_irq(9, {.handler = handler, .flags = IRQF_SHARED, .name = "a", .cookie = nullptr})
            .error(),
        Error::einval);
}

TEST_F(Services, WorkQueuedWhileItRunsRunsAgainAndCancellingWaits)
{
    work_struct work{[](work_struct&) {
        msleep(10);
        record_event("done");
    }};
    EXPECT_TRUE(queue_work_on(system_percpu_wq, work));
    // The work is still waiting for its first run, so queueing it again adds nothing.
    EXPECT_FALSE(queue_work_on(system_percpu_wq, work));
    host::sleep_for(1ms);
    // The first run has begun by now, so the work is no longer pending and can be queued for a
    // second run.
    EXPECT_TRUE(queue_work_on(system_percpu_wq, work));
    host::sleep_for(11ms);
    // At 12 ms the second run is under way since 10 ms. Nothing is pending to cancel, hence false,
    // but the call waits for that run, so both events are there.
    EXPECT_FALSE(cancel_work_sync(work));
    EXPECT_THAT(take_events(), ElementsAre("done", "done"));
}

TEST_F(Services, AChildClockRunsAndRetunesItsParentAndItsExclusivityProtectsBoth)
{
    constexpr clk_ops pass_through{};
    constexpr const char* parents[] = {"pll"};
    clk_hw hw;
    // CLK_SET_RATE_PARENT passes a rate asked of the child on to the pll, since the child has no
    // operations of its own.
    const RegisteredClock child{
        must(clk_register(hw, {"child", &pass_through, parents, CLK_SET_RATE_PARENT}))};
    clk* pll = must(devm_clk_get(first, nullptr));
    {
        const auto running = must(clk_prepare_enable(child.get()));
        const auto exclusive = must(clk_set_rate_exclusive(child.get(), 100'000'000));
        // The exclusive claim was made on the child, yet it covers the parent, which sets the
        // child's rate. The refused change leaves no event.
        EXPECT_EQ(clk_set_rate(pll, 600'000'000).error(), Error::ebusy);
        // The holder of the claim can still change the rate by way of the child.
        EXPECT_OK(clk_set_rate(child.get(), 150'000'000));
    }
    EXPECT_OK(clk_set_rate(pll, 600'000'000));
    EXPECT_EQ(clk_get_rate(child.get()), 600'000'000U);
    // The request for 100 MHz ends up as 99 MHz, the rate that the pll reports.
    EXPECT_THAT(take_events(),
                ElementsAre("pll on", "pll 99000000 Hz", "pll 150000000 Hz", "pll off", "pll 600000000 Hz"));
}

TEST_F(Services, AClockThatIsBeingStoppedStartsAgainOnlyAfterwards)
{
    constexpr clk_ops slow_gate{
        .enable = [](clk_hw&) -> Result<> {
            record_event("open");
            return {};
        },
        .disable =
            [](clk_hw&) {
                // Keeps the clock half stopped for 10 us, so that an enable can arrive in between.
                // Opening at once would put the second "open" ahead of "shut".
                udelay(10);
                record_event("shut");
            },
    };
    clk_hw hw;
    const RegisteredClock gate{must(clk_register(hw, {"gate", &slow_gate}))};
    host::spawn("other user", [&] { must(clk_prepare_enable(gate.get())).reset(); });
    host::settle();

    const auto running = must(clk_prepare_enable(gate.get()));
    // Longer than the 10 us of the disable, so that the whole sequence has been recorded.
    host::sleep_for(20us);
    EXPECT_THAT(take_events(), ElementsAre("open", "shut", "open"));
}

TEST_F(Services, ASharedResetWaitsForItsLastUserAndAnActiveLowLineIsInverted)
{
    auto one = must(reset_control_deassert(must(devm_reset_control_get_shared(first, nullptr))));
    auto other = must(reset_control_deassert(must(devm_reset_control_get_shared(second, nullptr))));
    EXPECT_EQ(devm_reset_control_get_exclusive(second, nullptr).error(), Error::ebusy);
    // The first user lets go without an event, because the other still needs the reset deasserted.
    // The line change that follows marks this point in the list.
    one.reset();
    // A logical false drives the active-low line high.
    gpiod_set_value_cansleep(must(devm_gpiod_get(first, "enable")), false);
    other.reset();
    EXPECT_THAT(take_events(),
                ElementsAre("block_reset deasserted", "enable_line high", "block_reset asserted"));
}

TEST_F(Services, AMappedResourceIsClaimedUntilItsDriverLetsGo)
{
    ASSERT_OK(devm_platform_ioremap_resource(first, 0));
    host::expect_log("1000.block: can't request region for resource [mem 0x00001000-0x000010ff]");
    EXPECT_EQ(devm_platform_ioremap_resource(first, 0).error(), Error::ebusy);
    // The second device has a window of its own, so the claim on the first does not concern it.
    EXPECT_OK(devm_platform_ioremap_resource(second, 0));
    // Ends the claim, after which the same window can be mapped again.
    host::devres_release_group(first, host::all_resources);
    EXPECT_OK(devm_platform_ioremap_resource(first, 0));
}

TEST_F(Services, AnExclusiveResetIsAssertedAtOnceHoweverOftenItWasDeasserted)
{
    reset_control* control = must(devm_reset_control_get_exclusive(first, nullptr));
    must(reset_control_deassert(control)).release();
    // Deasserting again neither adds an event nor counts as a second user, so the single assert
    // below takes effect at once.
    must(reset_control_deassert(control)).release();
    reset_control_assert(control);
    EXPECT_THAT(take_events(), ElementsAre("block_reset deasserted", "block_reset asserted"));
}

TEST_F(Services, DmaGoesAboveFourGibibytesWhenItMayAndIsStaleUntilSynced)
{
    // 36 bits address 64 GiB, which leaves room above the 4 GiB checked below.
    ASSERT_OK(dma_set_mask(first, 36));
    u8 written = 1;
    u8 seen = 0;
    const dma_addr_t address = must(host::dma_map_single(first, mutable_bytes_of(written)));
    EXPECT_GE(address, 4 * GiB);

    // The device keeps seeing the 1 from the time of mapping until the sync hands the new value
    // over.
    written = 2;
    host::dma_read(address, mutable_bytes_of(seen));
    EXPECT_EQ(seen, 1);
    dma_sync_single_for_device(first, address, 1);
    host::dma_read(address, mutable_bytes_of(seen));
    EXPECT_EQ(seen, 2);
    host::dma_unmap_single(first, address);
}

TEST_F(Services, TheLogKnowsItsOwnKindsOfPointer)
{
    const u8 bytes[] = {0x22, 0x00, 0xff};
    const u64 address = 0x980000000;
    // %pad takes a pointer to the address and pads it to sixteen digits. %*ph takes a length, here
    // 3, and prints that many bytes. %-3d pads -5 with a blank on the right.
    EXPECT_EQ(host::format("%pOF %pad %*ph|%04hx %-3d|%zd%%", first.of_node, &address, 3, bytes, u16{0x100},
                           -5, ssize_t{-22}),
              "/block@1000 0x0000000980000000 22 00 ff|0100 -5 |-22%");
}

} // namespace
} // namespace vestrel::test
