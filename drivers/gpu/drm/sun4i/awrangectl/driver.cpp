// The dynamic range controller. Nothing in it is programmed, but the pipeline passes through it, so it has
// to be clocked and out of reset.
#include "platform/include/clk.h"
#include "platform/include/component.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::sun4i {
namespace {

// Keeps the range controller clocked and out of reset for as long as the component is bound.
// Binding releases the reset, starts the bus clock, then pins the module clock's rate and starts
// it; unbinding lets go of the clocks first and the reset last. The handles in awrangectl_dev own
// these states, so resetting one undoes its step.
constexpr u64 mod_rate_hz = 300'000'000;

struct awrangectl_dev {
    RunningClock bus_clock;
    RunningClock mod_clock;
    ExclusiveRate mod_rate;
    OutOfReset reset;
};

Result<> awrangectl_bind(device& dev, device&, void*)
{
    awrangectl_dev& drc = *TRY(devm_new<awrangectl_dev>(dev));
    dev.driver_data = &drc;

    reset_control* reset =
        TRY_LOG(devm_reset_control_get_exclusive(dev, nullptr), dev, "Couldn't get our reset line\n");
    // Held in a local until nothing more can fail. An early return then undoes the steps in
    // reverse, stopping the bus clock before the block goes back into reset.
    OutOfReset out_of_reset =
        TRY_LOG(reset_control_deassert(reset), dev, "Couldn't deassert our reset line\n");

    clk* bus = TRY_LOG(devm_clk_get(dev, "ahb"), dev, "Couldn't get our bus clock\n");
    // An enable that fails leaves an empty handle, and the bind goes on.
    RunningClock running_bus = clk_prepare_enable(bus).value_or({});

    clk* mod = TRY_LOG(devm_clk_get(dev, "mod"), dev, "Couldn't get our mod clock\n");
    // The exclusive hold keeps other users of the clock from changing its rate until unbind gives
    // it up. This is the last step that can fail, so drc holds nothing after a failed bind.
    drc.mod_rate =
        TRY_LOG(clk_set_rate_exclusive(mod, mod_rate_hz), dev, "Couldn't set the module clock frequency\n");
    drc.mod_clock = clk_prepare_enable(mod).value_or({});

    drc.bus_clock = std::move(running_bus);
    drc.reset = std::move(out_of_reset);
    return {};
}

void awrangectl_unbind(device& dev, device&, void*)
{
    awrangectl_dev& drc = *dev_get_drvdata<awrangectl_dev>(dev);
    // Released by hand because the order matters: the rate before its clock, and both clocks
    // before the reset line.
    drc.mod_rate.reset();
    drc.mod_clock.reset();
    drc.bus_clock.reset();
    drc.reset.reset();
}

constexpr of_device_id awrangectl_of_table[] = {
    {"allwinner,sun6i-a31-drc"}, {"allwinner,sun6i-a31s-drc"}, {"allwinner,sun8i-a23-drc"},
    {"allwinner,sun8i-a33-drc"}, {"allwinner,sun9i-a80-drc"},
};

constexpr component_ops awrangectl_ops{.bind = awrangectl_bind, .unbind = awrangectl_unbind};
constexpr auto awrangectl_probe = component_probe<awrangectl_ops, platform_device>;
constexpr auto awrangectl_remove = component_remove<awrangectl_ops, platform_device>;

constexpr platform_driver awrangectl_platform_driver{
    .driver = {.name = "awrangectl", .of_match_table = awrangectl_of_table},
    .probe = awrangectl_probe,
    .remove = awrangectl_remove,
};

} // namespace

MODULE(.description = "Allwinner dynamic range controller",
       .init = platform_driver_init<awrangectl_platform_driver>,
       .exit = platform_driver_exit<awrangectl_platform_driver>, .of_aliases = awrangectl_of_table);

} // namespace vestrel::kernel::sun4i
