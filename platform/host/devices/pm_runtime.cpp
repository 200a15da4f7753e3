// Runtime power management, device by device: a child does not keep its parent awake.

#include "platform/include/pm_runtime.h"

#include "platform/host/devices/device_private.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

using RuntimePower = device_private::RuntimePower;
using namespace std::chrono_literals;

RuntimePower& power_of(const device& dev)
{
    return dev.core->power;
}

// Anything that holds a reference or disables runtime power management makes this false, which is
// also what ends a waiting idler task.
bool is_idle(const RuntimePower& power)
{
    return power.active && power.usage == 0 && power.disable_depth == 0;
}

void wait_until_steady(const RuntimePower& power)
{
    host::sleep_until([&] { return !power.changing; });
}

// Runs the driver's callback, if there is one, and records the new state only on success; without
// a callback the change simply succeeds. Usage and disable depth are not checked here, so callers
// decide beforehand whether the change is allowed.
Result<> change_state(device& dev, bool active)
{
    RuntimePower& power = power_of(dev);
    const dev_pm_ops* ops = dev.driver ? dev.driver->pm : nullptr;
    const auto routine = !ops ? nullptr : active ? ops->runtime_resume : ops->runtime_suspend;

    // The callback may sleep, and other tasks run meanwhile. They see this flag and wait in
    // `wait_until_steady` rather than start a second transition.
    power.changing = true;
    const Result<> changed = routine ? routine(dev) : Result<>{};
    power.changing = false;
    if (changed)
        power.active = active;
    return changed;
}

void suspend_if_idle(device& dev)
{
    // Waiting comes first, because the device may be taken or disabled in the meantime. A refused
    // suspend is ignored and leaves the device active.
    wait_until_steady(power_of(dev));
    if (is_idle(power_of(dev)))
        std::ignore = change_state(dev, false);
}

void suspend_when_idle_for_long_enough(device& dev)
{
    const RuntimePower& power = power_of(dev);
    // Worked out afresh on each call, since the device may be marked busy during the sleep. Last
    // busy at 100 ms with a delay of 50 ms means waking at 150 ms; if it was marked again at 140
    // ms, 40 ms are left and the loop sleeps on.
    const auto time_left = [&] { return power.last_busy + power.autosuspend_delay - host::now(); };
    // Each pass does one thing and then looks at everything again. A successful suspend clears
    // `active` and so ends the loop; a refused one returns, and the next put may start another
    // attempt.
    while (is_idle(power)) {
        if (power.changing)
            wait_until_steady(power);
        else if (time_left() > 0ns)
            host::sleep_until([&] { return !is_idle(power); }, time_left());
        else if (!change_state(dev, false))
            return;
    }
}

bool drop_usage(device& dev)
{
    // An unmatched put is reported and leaves the count at zero, and the false result keeps
    // callers from suspending on its account.
    if (power_of(dev).usage == 0) {
        host::violation("given back but not taken: a power reference to %s", dev_name(dev));
        return false;
    }
    --power_of(dev).usage;
    return true;
}

} // namespace

void pm_runtime_enable(device& dev)
{
    if (power_of(dev).disable_depth == 0)
        host::violation("unbalanced enable of runtime power management for %s", dev_name(dev));
    else
        --power_of(dev).disable_depth;
}

void pm_runtime_disable(device& dev)
{
    RuntimePower& power = power_of(dev);
    // The order matters: a transition under way finishes first, then the raised depth makes the
    // device count as not idle, which wakes the idler, so the join need not sit out the
    // autosuspend delay.
    wait_until_steady(power);
    ++power.disable_depth;
    if (power.idler)
        host::join(power.idler);
}

Result<> devm_pm_runtime_enable(device& dev)
{
    TRY(host::fault_point("pm_runtime_enable", Error::enomem, dev_name(dev)));
    pm_runtime_enable(dev);
    host::devres_add(dev, [&dev] {
        // A device that is only waiting out its autosuspend delay must not be left running.
        suspend_if_idle(dev);
        pm_runtime_disable(dev);
    });
    return {};
}

Result<> pm_runtime_get_sync(device& dev)
{
    RuntimePower& power = power_of(dev);
    // Taken before the wait, so that an idler sees the device in use. The reference stays even
    // when this function fails; the caller must still give it back or use
    // `pm_runtime_resume_and_get`.
    ++power.usage;
    wait_until_steady(power);
    // Checked before the disable depth, so a device that is disabled but already active can still
    // be taken.
    if (power.active)
        return {};
    if (power.disable_depth > 0)
        return Error::eacces;
    TRY(host::fault_point("pm_runtime_resume", Error::eio, dev_name(dev)));
    return change_state(dev, true);
}

Result<> pm_runtime_resume_and_get(device& dev)
{
    const Result<> resumed = pm_runtime_get_sync(dev);
    if (!resumed)
        drop_usage(dev);
    return resumed;
}

void pm_runtime_put_sync(device& dev)
{
    if (drop_usage(dev))
        suspend_if_idle(dev);
}

void pm_runtime_put(device& dev)
{
    RuntimePower& power = power_of(dev);
    // A running idler rereads the state by itself, so a new one is started only when there is none
    // or the last has finished.
    if (drop_usage(dev) && is_idle(power) && (!power.idler || power.idler->finished))
        power.idler = host::spawn("pm", [&dev] { suspend_when_idle_for_long_enough(dev); });
}

void pm_runtime_put_autosuspend(device& dev)
{
    pm_runtime_put(dev);
}

void pm_runtime_use_autosuspend(device& dev, u32 delay_ms)
{
    power_of(dev).autosuspend_delay = delay_ms * 1ms;
}

void pm_runtime_mark_last_busy(device& dev)
{
    power_of(dev).last_busy = host::now();
}

bool pm_runtime_active(const device& dev)
{
    // A disabled device counts as active whatever its state, so for one that is suspended and
    // disabled both this and `pm_runtime_status_suspended` return true.
    return power_of(dev).active || power_of(dev).disable_depth > 0;
}

bool pm_runtime_status_suspended(const device& dev)
{
    return !power_of(dev).active;
}

Result<> pm_runtime_force_suspend(device& dev)
{
    RuntimePower& power = power_of(dev);
    // Stays in force after success, and also when the device was suspended already;
    // `pm_runtime_force_resume` lifts it. Only a refused suspend undoes it here.
    pm_runtime_disable(dev);
    if (!power.active)
        return {};
    if (const auto suspended = change_state(dev, false); !suspended) {
        pm_runtime_enable(dev);
        return suspended;
    }
    // One of the references is the sleep transition's own.
    power.resume_after_sleep = power.usage > 1;
    return {};
}

Result<> pm_runtime_force_resume(device& dev)
{
    // A device that nobody but the sleep transition was using stays suspended and is resumed by
    // the next get.
    const bool in_use = std::exchange(power_of(dev).resume_after_sleep, false);
    const Result<> resumed = in_use ? change_state(dev, true) : Result<>{};
    // Marked before enabling, so that the autosuspend delay counts from the wake-up.
    pm_runtime_mark_last_busy(dev);
    pm_runtime_enable(dev);
    return resumed;
}

void host::reset_runtime_power(device& dev)
{
    const RuntimePower& power = power_of(dev);
    if (power.usage != 0)
        violation("never given back: a power reference to %s (%d)", dev_name(dev), power.usage);
    if (power.disable_depth != 1)
        violation("unbalanced enable of runtime power management for %s", dev_name(dev));
    // Joins an idler that is still running before its record is overwritten.
    pm_runtime_disable(dev);
    power_of(dev) = {};
}

} // namespace vestrel::kernel
