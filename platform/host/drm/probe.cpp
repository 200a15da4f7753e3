// Finding out what is plugged into a connector and which modes can be shown on it; and hot-plug.
#include <tuple>

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

constexpr host::Duration poll_period = std::chrono::seconds{10};

ConnectorStatus detect(drm_connector& connector)
{
    // A severed connector counts as unplugged without the driver being asked. Otherwise a driver
    // that has no detect hook is taken to be always connected.
    if (connector.core->severed)
        return ConnectorStatus::disconnected;
    return connector.funcs->detect ? connector.funcs->detect(connector) : ConnectorStatus::connected;
}

/// A sink may list a mode in several places. The first stays, and is preferred if any of them is.
std::vector<drm_display_mode> without_duplicates(const std::vector<drm_display_mode>& modes)
{
    std::vector<drm_display_mode> distinct;
    for (const drm_display_mode& mode : modes) {
        const auto same = std::ranges::find_if(distinct, [&](const drm_display_mode& earlier) {
            // Modes that match but have different CEA numbers are different entries to a sink, so
            // both stay.
            return drm_mode_match(earlier, mode) && drm_match_cea_mode(earlier) == drm_match_cea_mode(mode);
        });
        if (same == distinct.end())
            distinct.push_back(mode);
        else
            same->type |= mode.type;
    }
    return distinct;
}

// The tuple is compared from the left and sorted in descending order, so a later member matters
// only between equals. A preferred 1280x720 comes before a plain 1920x1080, and 1920x1080
// progressive before the same size interlaced. The CEA number is negated to let the lower one win.
auto merit(const drm_display_mode& mode)
{
    return std::tuple{mode.type & DRM_MODE_TYPE_PREFERRED,
                      u32{mode.hdisplay} * mode.vdisplay,
                      !mode.interlaced(),
                      drm_mode_vrefresh(mode),
                      mode.clock,
                      -drm_match_cea_mode(mode)};
}

drm_mode_status validate_on_sink(drm_connector& connector, const drm_display_mode& mode)
{
    if (mode.interlaced() && !connector.interlace_allowed)
        return MODE_NO_INTERLACE;
    if (!connector.ycbcr_420_allowed && drm_mode_is_420_only(connector.display_info, mode))
        return MODE_NO_420;
    const auto mode_valid = connector.helper_private->mode_valid;
    return mode_valid ? mode_valid(connector, mode) : MODE_OK;
}

bool is_polled(const drm_connector* connector)
{
    return connector->core->polled;
}

// Looks at the connectors that `concerned` picks, records their status, and raises one hot-plug
// event however many have changed. The poller and the hot-plug interrupt share it.
void detect_changes(drm_device& drm, bool (*concerned)(const drm_connector*))
{
    if (!drm.core->polling)
        return;
    // The device is still needed after the lock has been released, for the event at the end.
    const DrmRef alive = host::drm_dev_get(drm);
    MutexGuard guard = mutex_lock(drm.core->modeset_lock);
    // Asked again because polling may have been stopped during the wait for the lock. This second
    // look is the one that counts, since drm_kms_helper_poll_fini clears the flag under the same
    // lock.
    if (!drm.core->polling || drm.core->wake_up)
        return;

    bool changed = false;
    for (drm_connector* connector : drm.core->connectors) {
        if (!concerned(connector))
            continue;
        const ConnectorStatus status = detect(*connector);
        changed |= std::exchange(connector->status, status) != status;
    }
    // Given up before the event, so that what the client does in response does not run under this
    // lock.
    guard.reset();
    if (changed)
        drm_kms_helper_hotplug_event(drm);
}

/// The task holds the device, so a driver that never stops it is seen to leak both.
host::Task start_poller(drm_device& drm)
{
    return host::spawn("drm-poll", [held = host::drm_dev_get(drm).release()] {
        const DrmRef alive{held};
        // The sleep returns true once polling has been turned off, which ends the task, and false
        // after ten seconds, which calls for another detection. Turning polling off thus need not
        // wait out the period.
        while (!host::sleep_until([held] { return !held->core->polling; }, poll_period))
            detect_changes(*held, is_polled);
    });
}

} // namespace

// Goes from the timings and the size limits of the device to the sink and then the encoders, and
// returns the first refusal.
drm_mode_status host::validate_on_connector(drm_connector& connector, const drm_display_mode& mode)
{
    const drm_mode_config& limits = connector.dev->mode_config;
    drm_mode_status status = validate_timings(mode);
    if (status == MODE_OK)
        status = drm_mode_validate_size(mode, static_cast<int>(limits.max_width),
                                        static_cast<int>(limits.max_height));
    if (status == MODE_OK)
        status = validate_on_sink(connector, mode);
    if (status != MODE_OK)
        return status;

    // One way to the connector is enough.
    status = MODE_BAD;
    for (drm_encoder* encoder : connector.core->encoders) {
        if (status != MODE_OK)
            status = validate_on_encoder(*encoder, connector.display_info, mode);
    }
    return status;
}

// Refills the connector's list of modes: detect, let the driver add modes, merge duplicates, drop
// what cannot be shown, and put the best first. Returns how many are left, which is 0 when nothing
// is plugged in.
size_t drm_helper_probe_single_connector_modes(drm_connector& connector)
{
    std::vector<drm_display_mode>& modes = connector.core->modes;
    modes.clear();
    connector.status = detect(connector);
    if (connector.status == ConnectorStatus::disconnected) {
        // Replaces the EDID of a sink that may have been there before, so that nothing about it
        // lingers.
        drm_edid_connector_update(connector, {});
        return 0;
    }

    connector.helper_private->get_modes(connector);
    modes = without_duplicates(modes);
    std::erase_if(modes, [&](const drm_display_mode& mode) {
        const drm_mode_status status = host::validate_on_connector(connector, mode);
        if (status != MODE_OK)
            pr_debug("%s: not using %s: %d\n", connector.name, mode.name, static_cast<int>(status));
        return status != MODE_OK;
    });
    std::ranges::sort(modes, std::greater{}, merit);
    return modes.size();
}

void host::set_hpd(drm_connector& connector, bool enabled)
{
    // For a severed connector, a request to enable is turned into one to disable.
    enabled = enabled && !connector.core->severed;
    // The driver's hooks are called only on a change, so repeated requests do not unbalance them.
    // The flag is kept even if the driver has no such hook.
    if (std::exchange(connector.core->hpd_enabled, enabled) == enabled)
        return;
    const drm_connector_helper_funcs& helpers = *connector.helper_private;
    if (const auto change = enabled ? helpers.enable_hpd : helpers.disable_hpd)
        change(connector);
}

void drm_kms_helper_poll_init(drm_device& drm)
{
    drm_device_private& core = *drm.core;
    core.polling = true;
    for (drm_connector* connector : core.connectors)
        host::set_hpd(*connector, true);
    // Polling has been set by now, without which the new task would end at once. The check of
    // `poller` keeps a second call from starting a second task, and none is started if no
    // connector is polled.
    if (!core.poller && std::ranges::any_of(core.connectors, is_polled))
        core.poller = start_poller(drm);
}

void drm_kms_helper_poll_fini(drm_device& drm)
{
    // A detection that is under way ends first, and no other begins.
    MutexGuard guard = mutex_lock(drm.core->modeset_lock);
    drm.core->polling = false;
    for (drm_connector* connector : drm.core->connectors)
        host::set_hpd(*connector, false);
    // Has to come before the join: the poller may be waiting for this lock in detect_changes, and
    // joining it with the lock held would never end.
    guard.reset();

    if (const host::Task poller = std::exchange(drm.core->poller, nullptr))
        host::join(poller);
}

void drm_helper_hpd_irq_event(drm_device& drm)
{
    // The interrupt does not tell which connector it is about, so they are all looked at, polled
    // or not.
    detect_changes(drm, [](const drm_connector*) { return true; });
}

void drm_kms_helper_hotplug_event(drm_device& drm)
{
    if (!drm.registered)
        return;
    const DrmRef alive = host::drm_dev_get(drm);
    ++drm.core->hotplug_events;
    host::refresh_client(drm);
}

} // namespace vestrel::kernel
