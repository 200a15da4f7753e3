// The counted power of the second-generation transmitter, and its reset.
#include "base/scope_guard.h"
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

// Switches the transmitter's runtime power and its clocks as one unit and records the result in
// the caller's PowerHold. Enabling takes the usage count before the clocks and resets the chip if
// the device was not already active; disabling works in the opposite order. Suspend marks the hold
// it gave up as dropped_for_sleep, and resume goes by that mark to take it again.
constexpr std::array clock_start_order{hdcp_clock, hdcp24m_clock, bus_clock, split_clock};

Result<> start_clocks(mdhdmi_tx& tx)
{
    // Owns the clocks until all have started, so an early return on a failure stops those already
    // running.
    std::array<RunningClock, clock_start_order.size()> started;
    for (size_t i = 0; i < started.size(); ++i)
        started[i] = TRY(clk_prepare_enable(tx.clocks[clock_start_order[i]]));
    // From here on the caller's PowerHold stands for them.
    for (RunningClock& clock : started)
        clock.release();
    return {};
}

void stop_clocks(mdhdmi_tx& tx)
{
    for (size_t i = clock_start_order.size(); i-- > 0;)
        clk_disable_unprepare(tx.clocks[clock_start_order[i]]);
}

} // namespace

void reset_transmitter(mdhdmi_tx& tx)
{
    const Register config = tx.conf->tx_config;
    tx.regs->update(config, tx_config::out_of_reset(0));
    udelay(5);
    tx.regs->update(config, tx_config::out_of_reset(1));
    tx.regs->update(config, tx_config::after_reset);
    tx.regs->write(restore_after_reset);
}

Result<> mdhdmi2_enable(mdhdmi_tx& tx, PowerHold& hold)
{
    device& dev = *tx.owner;
    // Read before the resume, after which the device would count as active and the reset would be
    // skipped.
    const bool was_active = pm_runtime_active(dev);
    TRY_LOG(pm_runtime_resume_and_get(dev), dev, "Cannot resume HDMI\n");
    ScopeGuard drop_usage{[&] { pm_runtime_put(dev); }};
    TRY(start_clocks(tx));
    drop_usage.dismiss();

    if (!was_active)
        reset_transmitter(tx);
    hold = PowerHold::held;
    return {};
}

void mdhdmi2_disable(mdhdmi_tx& tx, PowerHold& hold)
{
    // Clearing the hold first makes a second call harmless. A hold dropped for sleep also becomes
    // none, so resume leaves it off.
    if (std::exchange(hold, PowerHold::none) != PowerHold::held)
        return;
    stop_clocks(tx);
    pm_runtime_put_sync(*tx.owner);
}

Result<> mdhdmi2_suspend(device& dev)
{
    mdhdmi_tx& tx = *dev_get_drvdata<mdhdmi_tx>(dev);
    PowerHold& hold = tx.hot_plug_power == PowerHold::held ? tx.hot_plug_power : tx.output_power;
    if (hold == PowerHold::held) {
        mdhdmi2_disable(tx, hold);
        // Set after the disable, which leaves the hold at none.
        hold = PowerHold::dropped_for_sleep;
    }
    return {};
}

Result<> mdhdmi2_resume(device& dev)
{
    mdhdmi_tx& tx = *dev_get_drvdata<mdhdmi_tx>(dev);
    for (PowerHold* hold : {&tx.hot_plug_power, &tx.output_power}) {
        if (*hold == PowerHold::dropped_for_sleep)
            TRY(mdhdmi2_enable(tx, *hold));
    }
    return {};
}

} // namespace vestrel::kernel::mediatek::v2
