// The in-kernel client. It remembers nothing: each time, it works out what should be lit, and commits
// where that is not what the device shows.
#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

struct Output {
    drm_connector* connector = nullptr;
    drm_display_mode mode;
};

/// By the index of the CRTC.
using Plan = std::map<u32, Output>;

/// Those that cannot tell whether anything is plugged in get their turn only when no other has a sink.
std::vector<drm_connector*> connectors_to_light(drm_device& drm)
{
    std::map<ConnectorStatus, std::vector<drm_connector*>> usable;
    for (drm_connector* connector : drm.core->connectors) {
        if (connector->funcs->fill_modes(*connector) > 0)
            usable[connector->status].push_back(connector);
    }
    return usable[usable.contains(ConnectorStatus::connected) ? ConnectorStatus::connected
                                                              : ConnectorStatus::unknown];
}

/// The plan that lights the most of these connectors; of equal ones, that which favours the earlier.
Plan best_plan(drm_device& drm, std::span<drm_connector* const> connectors, const Plan& so_far)
{
    if (connectors.empty())
        return so_far;
    drm_connector* connector = connectors.front();

    std::vector<Plan> options;
    for (const drm_crtc* crtc : drm.core->crtcs) {
        if (so_far.contains(crtc->index) || !(host::possible_crtcs(*connector) & crtc->mask()))
            continue;
        Plan option = so_far;
        option[crtc->index] = {connector, connector->core->modes.front()};
        options.push_back(best_plan(drm, connectors.subspan(1), option));
    }
    options.push_back(best_plan(drm, connectors.subspan(1), so_far));
    return *std::ranges::max_element(options, {}, &Plan::size);
}

Plan make_plan(drm_device& drm)
{
    const MutexGuard guard = mutex_lock(drm.core->modeset_lock);
    return best_plan(drm, connectors_to_light(drm), {});
}

bool is_lit(const drm_crtc& crtc)
{
    return crtc.state && crtc.state->enable;
}

bool shows(const drm_crtc& crtc, const Output& output)
{
    return is_lit(crtc) && output.connector && crtc.state->connector_mask == output.connector->mask() &&
           drm_mode_match(crtc.state->mode, output.mode);
}

Result<> light(drm_crtc& crtc, const Output& output)
{
    drm_device& drm = *crtc.dev;
    const FramebufferRef fb =
        TRY(drm.driver->fbdev_probe(drm, output.mode.hdisplay, output.mode.vdisplay, fourcc("XR24")));
    return crtc.funcs->set_config({&crtc, &output.mode, output.connector, fb.get()});
}

} // namespace

u32 host::possible_crtcs(const drm_connector& connector)
{
    u32 mask = 0;
    for (const drm_encoder* encoder : connector.core->encoders)
        mask |= encoder->possible_crtcs;
    return mask;
}

void host::refresh_client(drm_device& drm)
{
    drm_device_private& core = *drm.core;
    const MutexGuard guard = mutex_lock(core.client_lock);
    core.missed_hotplug = core.wake_up.has_value();
    if (!core.has_client || core.missed_hotplug)
        return;

    Plan plan = make_plan(drm);
    Commit stale{drm};
    for (drm_crtc* crtc : core.crtcs) {
        if (is_lit(*crtc) && !shows(*crtc, plan[crtc->index]))
            stale.turn_off(*crtc);
    }
    switch_off(stale);

    for (drm_crtc* crtc : core.crtcs) {
        const Output& output = plan[crtc->index];
        if (!output.connector || is_lit(*crtc))
            continue;
        if (const Result<> lit = light(*crtc, output); !lit)
            dev_info(*drm.dev, "[drm] Cannot light %s: %d\n", output.connector->name, errno_of(lit.error()));
    }
}

void drm_client_setup(drm_device& drm)
{
    drm.core->has_client = true;
    host::refresh_client(drm);
}

} // namespace vestrel::kernel
