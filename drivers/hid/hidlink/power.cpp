// Suspend and resume, driven by the system or by the panel that the device shares its power with.
#include "drivers/hid/hidlink/power.h"

#include "base/scope_guard.h"
#include "drivers/hid/hidlink/quirks.h"
#include "drivers/hid/hidlink/wire.h"
#include "platform/include/list.h"
#include "platform/include/pm_wakeup.h"

namespace vestrel::kernel::hidlink {
namespace {

constexpr u32 slow_resume_ms = 1500;

Result<> reset_once(hidlink_device& link)
{
    const auto resetting = mutex_lock(link.reset_lock);
    TRY(hidlink_start_hwreset(link));
    return hidlink_finish_hwreset(link);
}

/// Returns whether this has switched the power on. A resume goes on either way.
bool restore_power(hidlink_device& link)
{
    return !device_may_wakeup(*link.client) && hidlink_core_power_up(link);
}

/// Leaves the interrupt on, even if it fails.
Result<> wake_device(hidlink_device& link)
{
    // Before any command, so that the acknowledgement of a reset can arrive.
    enable_irq(link.client->irq);

    if (link.quirks & HIDLINK_Q_SLOW_RESUME)
        msleep(slow_resume_ms);
    TRY(link.quirks & HIDLINK_Q_RESET_AT_RESUME ? reset_once(link) : hidlink_set_power(link, PowerState::on));
    return hid_driver_reset_resume(*link.hid);
}

Result<> hidlink_core_resume(hidlink_device& link)
{
    restore_power(link);
    return wake_device(link);
}

Result<> hidlink_core_pm_suspend(device& dev)
{
    hidlink_device& link = link_of(dev);
    return link.is_panel_follower ? Result<>{} : hidlink_core_suspend(link, Poweroff::unless_wakeup);
}

Result<> hidlink_core_pm_resume(device& dev)
{
    hidlink_device& link = link_of(dev);
    return link.is_panel_follower ? Result<>{} : hidlink_core_resume(link);
}

Result<> hidlink_core_pm_restore(device& dev)
{
    hidlink_device& link = link_of(dev);
    if (link.is_panel_follower)
        return {};
    if (link.ops->restore_sequence)
        link.ops->restore_sequence(*link.ops);
    return hidlink_core_resume(link);
}

/// These two leave the device off when they fail, since no panel-down will switch it off then.
Result<> bring_up_with_panel(hidlink_device& link)
{
    TRY(hidlink_core_power_up(link));
    ScopeGuard power_down{[&] { hidlink_core_power_down(link); }};
    TRY(__hidlink_core_probe(link));
    TRY(hidlink_core_register_hid(link));
    power_down.dismiss();
    return {};
}

Result<> resume_with_panel(hidlink_device& link)
{
    const bool powered = restore_power(link);
    const Result<> resumed = wake_device(link);
    if (!resumed) {
        disable_irq(link.client->irq);
        if (powered)
            hidlink_core_power_down(link);
    }
    return resumed;
}

/// The bring-up can be slow, and must not hold up the panel.
Result<> hidlink_core_panel_follower_resume(drm_panel_follower& follower)
{
    hidlink_device& link = container_of(follower, &hidlink_device::panel_follower);
    write_once(link.panel_follower_work_finished, false);
    queue_work_on(system_percpu_wq, link.panel_follower_work);
    return {};
}

Result<> hidlink_core_panel_follower_suspend(drm_panel_follower& follower)
{
    hidlink_device& link = container_of(follower, &hidlink_device::panel_follower);
    cancel_work_sync(link.panel_follower_work);

    // Pairs with the write barrier at the end of the work.
    smp_rmb();
    if (!read_once(link.panel_follower_work_finished))
        return {};
    return hidlink_core_suspend(link, Poweroff::forced);
}

constexpr drm_panel_follower_funcs hidlink_core_panel_follower_prepare_funcs{
    .panel_prepared = hidlink_core_panel_follower_resume,
    .panel_unpreparing = hidlink_core_panel_follower_suspend,
};

constexpr drm_panel_follower_funcs hidlink_core_panel_follower_enable_funcs{
    .panel_enabled = hidlink_core_panel_follower_resume,
    .panel_disabling = hidlink_core_panel_follower_suspend,
};

} // namespace

Result<> hidlink_core_power_up(hidlink_device& link)
{
    return link.ops->power_up ? link.ops->power_up(*link.ops) : Result<>{};
}

void hidlink_core_power_down(hidlink_device& link)
{
    if (link.ops->power_down)
        link.ops->power_down(*link.ops);
}

Result<> hidlink_core_suspend(hidlink_device& link, Poweroff poweroff)
{
    const bool forced = poweroff == Poweroff::forced;
    const Result<> driver_suspended = hid_driver_suspend(*link.hid);
    if (!forced)
        TRY(driver_suspended);

    if (!(link.quirks & HIDLINK_Q_STAY_ON_IN_SUSPEND))
        std::ignore = hidlink_set_power(link, PowerState::sleep);
    disable_irq(link.client->irq);
    if (forced || !device_may_wakeup(*link.client))
        hidlink_core_power_down(link);
    return driver_suspended;
}

void hidlink_core_panel_follower_work(work_struct& work)
{
    hidlink_device& link = container_of(work, &hidlink_device::panel_follower_work);
    if (const Result<> up = link.hid_added ? resume_with_panel(link) : bring_up_with_panel(link))
        write_once(link.panel_follower_work_finished, true);
    else
        dev_warn(*link.client, "Power on failed: %d\n", errno_of(up.error()));
    smp_wmb();
}

Result<> hidlink_core_follow_panel(hidlink_device& link)
{
    link.panel_follower.funcs = link.hid->initial_quirks & HID_QUIRK_FOLLOW_PANEL_ENABLE
                                    ? &hidlink_core_panel_follower_enable_funcs
                                    : &hidlink_core_panel_follower_prepare_funcs;

    // The panel is off while the system sleeps, and the device with it.
    if (device_can_wakeup(*link.client)) {
        dev_warn(*link.client, "Can't wakeup if following panel\n");
        device_set_wakeup_capable(*link.client, false);
    }
    return drm_panel_add_follower(*link.client, link.panel_follower);
}

constexpr dev_pm_ops hidlink_core_pm{
    .suspend = hidlink_core_pm_suspend,
    .resume = hidlink_core_pm_resume,
    .freeze = hidlink_core_pm_suspend,
    .thaw = hidlink_core_pm_resume,
    .poweroff = hidlink_core_pm_suspend,
    .restore = hidlink_core_pm_restore,
};

} // namespace vestrel::kernel::hidlink
