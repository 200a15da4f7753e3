// The layer is the checker of every module test, so each of its checks has to be seen to fail.

#include "platform/include/clk_provider.h"
#include "platform/include/interrupt.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/regmap.h"
#include "platform/include/regulator.h"
#include "platform/include/reset.h"
#include "platform/include/time.h"
#include "tests/support/board_test.h"

namespace vestrel::test {
namespace {

using testing::Contains;
using testing::HasSubstr;

// Pairs a misuse with a part of the message that has to report it. The misuse is a plain function
// pointer, so the lambdas in the table below can capture nothing, and an object that has to
// outlive the call is static inside them.
struct Offence {
    const char* reported_as;
    void (*commit)(device&);
};

// Disowns the interrupt and leaves its source as it is, so a level that is asserted stays
// asserted. It serves both as a handler and as a thread function.
irqreturn_t ignore_interrupt(int, void*)
{
    return IRQ_NONE;
}

// Takes b under a, c under b and a under c. Each pair is consistent with the one before it, and
// the cycle closes at the third. Both locks are dropped at the end of each round, so a single task
// gets through without blocking and the order alone is at fault.
void take_in_both_orders(device&)
{
    mutex a{"a"}, b{"b"}, c{"c"};
    for (auto [outer, inner] : {std::pair{&a, &b}, {&b, &c}, {&c, &a}}) {
        const auto outer_held = mutex_lock(*outer);
        const auto inner_held = mutex_lock(*inner);
    }
}

void share_a_lock_with_a_handler(device& dev)
{
    // Static, so that the handler can name it without a capture, which would keep the lambda from
    // converting to a plain function pointer.
    static spinlock lock{"shared"};
    const auto handler = [](int, void*) {
        const auto held = spin_lock(lock);
        return IRQ_HANDLED;
    };
    must(devm_request_threaded_irq(dev, 9, {.handler = handler, .name = "test", .cookie = &dev}));
    host::pulse_interrupt(9);
    // The handler gets its turn before this task takes the lock, so the two uses follow each other
    // and do not really deadlock. The report has to come from the kinds of context that took the
    // lock.
    host::settle();
    const auto held = spin_lock(lock);
}

void leave_the_source_unacknowledged(device& dev)
{
    must(devm_request_threaded_irq(dev, 9, {.handler = ignore_interrupt, .name = "test", .cookie = &dev}));
    // Asserts the level instead of pulsing it: the handler returns IRQ_NONE and nothing lowers the
    // line, so the interrupt stays pending.
    host::assert_interrupt(9);
    host::settle();
}

void leave_the_source_to_an_idle_thread(device& dev)
{
    // With a thread and no handler, the line is held off by IRQF_ONESHOT until the thread has
    // returned. The thread does nothing about the source, so the level is still up when the line
    // opens again.
    must(devm_request_threaded_irq(
        dev, 9, {.thread = ignore_interrupt, .flags = IRQF_ONESHOT, .name = "test", .cookie = &dev}));
    host::assert_interrupt(9);
    host::settle();
}

// Gets a handle and returns it after its managed resource is gone, for the "is used after" cases.
// The getter is a template argument, so one helper serves clocks, resets and supplies. The result
// may be handed to the call under test and to nothing else.
template <auto get>
auto* get_and_release(device& dev, const char* name)
{
    auto* handle = must(get(dev, name));
    host::devres_release_group(dev, host::all_resources);
    return handle;
}

// Each text is matched as a substring of one reported problem, so it can leave out what surrounds
// it. Two entries may share a text when different code has to arrive at the same report, as the
// handler and the thread do for interrupt 9.
const Offence offences[] = {
    {"leak of 24 bytes", [](device&) { kzalloc(24); }},
    {"kfree of memory from kvzalloc", [](device&) { kfree(kvzalloc(24)); }},
    {"kzalloc of 4194305 bytes, more than physically contiguous memory serves: use kvzalloc",
     [](device&) { kfree(kzalloc(4 * MiB + 1)); }},
    {"leak of 64 bytes of DMA", [](device& dev) { must(dma_alloc_coherent(dev, 64)); }},
    {"the clock pll (prepared 1, enabled 1",
     [](device& dev) { must(clk_prepare_enable(must(devm_clk_get(dev, nullptr)))).release(); }},
    {"unbalanced disable of the clock pll",
     [](device& dev) { clk_disable(must(devm_clk_get(dev, nullptr))); }},
    {"enabled without being prepared",
     [](device& dev) { must(clk_enable(must(devm_clk_get(dev, nullptr)))); }},
    {"the clock stuck says it is off after it was enabled",
     [](device&) {
         static clk_hw hw;
         // Answers false even straight after an enable, which contradicts what the clock layer has
         // just done.
         static constexpr clk_ops stuck_off{.is_enabled = [](clk_hw&) { return false; }};
         const RegisteredClock clock{must(clk_register(hw, {.name = "stuck", .ops = &stuck_off}))};
         must(clk_prepare_enable(clock.get())).reset();
     }},
    {"deassertion of the reset block_reset",
     [](device& dev) {
         // Letting go of the guard with release() keeps the reset deasserted with nobody left to
         // assert it again.
         must(reset_control_deassert(must(devm_reset_control_get_shared(dev, nullptr)))).release();
     }},
    {"not taken: a use of the supply vdd",
     [](device& dev) { regulator_disable(must(devm_regulator_get(dev, "vdd"))); }},
    {"not taken: a use of the supply vdd by this consumer",
     [](device& dev) {
         // The other consumer's enable must not make up for this one's.
         const EnabledSupply on = must(regulator_enable(must(devm_regulator_get(dev, "vdd"))));
         // The supply as a whole has one use at this point, held by the first handle, so a check
         // of the total alone would go from 1 to 0 and accept this disable.
         regulator_disable(must(devm_regulator_get(dev, "vdd")));
     }},
    {"the clock pll is used after",
     [](device& dev) { clk_get_rate(get_and_release<devm_clk_get>(dev, nullptr)); }},
    {"the reset block_reset is used after",
     [](device& dev) {
         reset_control_assert(get_and_release<devm_reset_control_get_exclusive>(dev, nullptr));
     }},
    {"the supply vdd is used after",
     [](device& dev) { must(regulator_enable(get_and_release<devm_regulator_get>(dev, "vdd"))).reset(); }},
    {"not taken: a power reference", [](device& dev) { pm_runtime_put_sync(dev); }},
    {"unbalanced enable of interrupt 9", [](device&) { enable_irq(9); }},
    {"1000.block frees interrupt 9, which it does not manage",
     [](device& dev) {
         // Its address is a cookie that differs from the one registered below, so the free names a
         // user of the line that this device does not have.
         static int other;
         must(devm_request_threaded_irq(
             dev, 9, {.handler = ignore_interrupt, .flags = IRQF_SHARED, .name = "test", .cookie = &dev}));
         devm_free_irq(dev, 9, &other);
     }},
    {"interrupt 9 is never acknowledged", leave_the_source_unacknowledged},
    {"interrupt 9 is never acknowledged", leave_the_source_to_an_idle_thread},
    {"never given back: a handler of interrupt 9",
     [](device& dev) {
         // This is the variant without devm_, so releasing the device's resources does not free
         // the handler.
         must(request_threaded_irq(9, {.handler = ignore_interrupt, .name = "test", .cookie = &dev}));
     }},
    {"a reference to /block@1000", [](device& dev) { of_node_get(dev.of_node).release(); }},
    {"may sleep, but \"main\" is in atomic context",
     [](device&) {
         spinlock lock{"test"};
         const auto held = spin_lock(lock);
         msleep(1);
     }},
    {"lock order inversion: a taken under c", take_in_both_orders},
    {"twin is taken under another lock of its class",
     [](device&) {
         // Two separate locks with one name, so nesting them blocks nobody, yet they count as one
         // class.
         mutex first{"twin"}, second{"twin"};
         const auto outer = mutex_lock(first);
         const auto inner = mutex_lock(second);
     }},
    {"shared is taken by an interrupt handler", share_a_lock_with_a_handler},
    {"outside its window",
     [](device& dev) { must(devm_platform_ioremap_resource(dev, 0)).read(Register{0x100}); }},
    {"which the map \"small\" does not have",
     [](device& dev) {
         const Mmio window = must(devm_platform_ioremap_resource(dev, 0));
         // The map ends at 0x10, while 0x14 still lies inside the device's window, so the map's
         // own limit has to catch the write.
         must(devm_regmap_init_mmio(dev, window, {.name = "small", .max_register = 0x10}))
             ->write(Register{0x14}, 1);
     }},
    {"kernel_test puts 0x10 into the field of bits 3:0, which it does not fit",
     [](device& dev) { must(devm_platform_ioremap_resource(dev, 0)).write(Register{0}, Field{3, 0}(16)); }},
    {"kernel_test puts 8 into the signed field of bits 7:4, which it does not fit",
     [](device& dev) {
         // Four signed bits hold -8 to 7, so 8 is the first value too large, and -9 in the next
         // case is the first too small.
         must(devm_platform_ioremap_resource(dev, 0)).write(Register{0}, Field{7, 4}.signed_value(8));
     }},
    {"kernel_test puts -9 into the signed field of bits 7:4, which it does not fit",
     [](device& dev) {
         must(devm_platform_ioremap_resource(dev, 0)).write(Register{0}, Field{7, 4}.signed_value(-9));
     }},
    {"kernel_test puts halves of 0 bits into a word, whose halves hold 1 to 16",
     [](device& dev) { must(devm_platform_ioremap_resource(dev, 0)).write(Register{0}, halves(0, 0, 0)); }},
    {"kernel_test puts halves of 17 bits into a word, whose halves hold 1 to 16",
     [](device& dev) {
         must(devm_platform_ioremap_resource(dev, 0)).write(Register{0}, signed_halves(0, 0, 17));
     }},
    {"unexpected message: WARNING", [](device&) { warn_on(true); }},
    {"unexpected message: 1000.block: oops", [](device& dev) { dev_err(dev, "oops\n"); }},
    {"never logged: oops", [](device&) { host::expect_log("oops"); }},
};

// Contains asks for the expected report among the problems and tolerates others, since one misuse
// may break several rules.
TEST(Checks, EachOffenceIsReported)
{
    for (const Offence& offence : offences) {
        // A new board for each offence keeps the reports of one from satisfying the next.
        sim::Board board{"test-rig"};
        offence.commit(board.device_at("first"));
        EXPECT_THAT(board.finish(), Contains(HasSubstr(offence.reported_as)));
    }
}

// The accepted side of the limit in the table: 4 MiB is 4194304 bytes, and the offence asks for
// one byte more.
TEST(Checks, ABlockAsLargeAsContiguousMemoryServesIsNoOffence)
{
    sim::Board board{"test-rig"};
    void* largest = kzalloc(4 * MiB);
    // An allocation that was refused would make the empty report below prove nothing.
    EXPECT_NE(largest, nullptr);
    kfree(largest);
    EXPECT_THAT(board.finish(), testing::IsEmpty());
}

TEST(Checks, BothEndsOfASignedFieldAreNoOffence)
{
    sim::Board board{"test-rig"};
    // In four bits -8 is 1000, which gives 0x80 at bits 7:4, and 7 gives 0x07. The masks 0xf0 and
    // 0x0f join to 0xff, the values to 0x87.
    EXPECT_EQ((Field{7, 4}.signed_value(-8) | Field{3, 0}.signed_value(7)), (Bits{0xff, 0x87}));
    EXPECT_THAT(board.finish(), testing::IsEmpty());
}

TEST(Checks, HalvesOfOneAndOfSixteenBitsAreNoOffence)
{
    sim::Board board{"test-rig"};
    // The first argument lands in the upper half: halves(1, 0, 1) is 0x00010000 and
    // signed_halves(-0x8000, -1, 16) is 0x8000ffff, which together make 0x8001ffff.
    EXPECT_EQ(halves(1, 0, 1) | signed_halves(-0x8000, -1, 16), 0x8001'ffffU);
    EXPECT_THAT(board.finish(), testing::IsEmpty());
}

TEST(Checks, ADriverMayNotLetGoWithItsPowerReferenceHeld)
{
    static constexpr of_device_id compatibles[] = {{"vestrel,first"}};
    static constexpr platform_driver driver{
        .driver = {.name = "greedy", .of_match_table = compatibles},
        .probe = [](platform_device& dev) -> Result<> {
            TRY(devm_pm_runtime_enable(dev));
            // The reference taken here has no matching put, and the driver has no remove that
            // could drop it.
            return pm_runtime_get_sync(dev);
        },
    };
    sim::Board board{"test-rig"};
    board.power_on();
    ASSERT_OK(platform_driver_register(driver));
    // Unbinds the device while the count is still 1, the number that the report ends with.
    platform_driver_unregister(driver);
    EXPECT_THAT(board.finish(), Contains("never given back: a power reference to 1000.block (1)"));
}

TEST(ChecksDeathTest, ADeadlockEndsTheRunAndNamesItsSeed)
{
    // The board is built inside the lambda, so it exists in the child process of the death test
    // and not in the test program itself.
    const auto wait_for_ever = [] {
        const sim::Board board{"test-rig", 77};
        // The condition stays false and no other task was spawned that could make progress, so the
        // wait cannot end.
        host::sleep_until([] { return false; });
    };
    EXPECT_DEATH(wait_for_ever(), "seed 77\npanic: deadlock");
}

} // namespace
} // namespace vestrel::test
