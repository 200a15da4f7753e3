// The connector that a chain of bridges operates. It keeps no pointer into the chain, which may be cut
// short under it, but looks for the bridge that it needs each time.
#include "platform/host/drm/core.h"
#include "platform/host/drm/hdmi.h"

namespace vestrel::kernel {

namespace {

using host::bridge_with;

// Only the first encoder counts. Before one is attached the chain is empty, and every search for a
// bridge finds nothing.
std::vector<drm_bridge*> chain_of(const drm_connector& connector)
{
    const auto& encoders = connector.core->encoders;
    return encoders.empty() ? std::vector<drm_bridge*>{} : host::chain_of(*encoders.front());
}

// Tells the whole chain, including the bridge from which the status came.
void notify_chain(const drm_connector& connector, ConnectorStatus status)
{
    for (drm_bridge* bridge : chain_of(connector)) {
        if (bridge->funcs->hpd_notify)
            bridge->funcs->hpd_notify(*bridge, status);
    }
}

ConnectorStatus detect(drm_connector& connector)
{
    if (drm_bridge* bridge = bridge_with(connector, DRM_BRIDGE_OP_DETECT)) {
        const ConnectorStatus status = bridge->funcs->detect(*bridge, connector);
        notify_chain(connector, status);
        return status;
    }
    // No bridge can tell. A panel on one of these links is taken to be there for good, while other
    // types stay unknown.
    const ConnectorType type = connector.connector_type;
    const bool built_in =
        type == ConnectorType::dpi || type == ConnectorType::lvds || type == ConnectorType::dsi;
    return built_in ? ConnectorStatus::connected : ConnectorStatus::unknown;
}

size_t get_modes(drm_connector& connector)
{
    // EDID takes precedence: with such a bridge present, one that lists fixed modes is not asked,
    // even if the EDID yields none.
    if (drm_bridge* bridge = bridge_with(connector, DRM_BRIDGE_OP_EDID)) {
        const drm_edid edid = drm_bridge_edid_read(*bridge, connector);
        drm_edid_connector_update(connector, edid);
        return drm_edid_connector_add_modes(connector, edid);
    }
    drm_bridge* bridge = bridge_with(connector, DRM_BRIDGE_OP_MODES);
    return bridge ? bridge->funcs->get_modes(*bridge, connector) : 0;
}

drm_mode_status mode_valid(drm_connector& connector, const drm_display_mode& mode)
{
    const drm_bridge* hdmi = bridge_with(connector, DRM_BRIDGE_OP_HDMI);
    // Without an HDMI bridge the connector itself objects to no mode.
    return hdmi ? host::hdmi_connector_mode_valid(*hdmi, connector, mode) : MODE_OK;
}

Result<> atomic_check(drm_connector& connector, drm_atomic_state& state)
{
    const drm_bridge* hdmi = bridge_with(connector, DRM_BRIDGE_OP_HDMI);
    return hdmi ? host::hdmi_connector_check(*hdmi, connector, state) : Result<>{};
}

// The slot is hpd_enable or hpd_disable. A bridge may offer hot-plug detection and still leave
// either null, so the slot is tested too.
template <auto slot>
void switch_hpd(drm_connector& connector)
{
    drm_bridge* bridge = bridge_with(connector, DRM_BRIDGE_OP_HPD);
    if (bridge && bridge->funcs->*slot)
        (bridge->funcs->*slot)(*bridge);
}

// The address of this table also serves as a mark: drm_bridge_hpd_notify() knows by it which
// connectors were made here.
constexpr drm_connector_funcs connector_funcs = [] {
    drm_connector_funcs funcs = atomic_connector_funcs(detect);
    // Matches the allocation in drm_bridge_connector_init(), which gives up its Box on success.
    funcs.destroy = [](drm_connector& connector) { kdelete(&connector); };
    return funcs;
}();

constexpr drm_connector_helper_funcs connector_helpers{
    .get_modes = get_modes,
    .mode_valid = mode_valid,
    .atomic_check = atomic_check,
    .enable_hpd = switch_hpd<&drm_bridge_funcs::hpd_enable>,
    .disable_hpd = switch_hpd<&drm_bridge_funcs::hpd_disable>,
};

} // namespace

drm_bridge* host::bridge_with(const drm_connector& connector, u32 operation)
{
    // The last match wins, which is the one nearest the sink. If both A and, behind it, B can read
    // the EDID, B is asked.
    drm_bridge* last = nullptr;
    // Qualified because a plain chain_of would find the one in host first, which takes an encoder.
    for (drm_bridge* bridge : kernel::chain_of(connector)) {
        if (bridge->ops & operation)
            last = bridge;
    }
    return last;
}

Result<drm_connector*> drm_bridge_connector_init(drm_device& drm, drm_encoder& encoder)
{
    Box<drm_connector> connector = TRY(make_box<drm_connector>());
    connector->helper_private = &connector_helpers;
    // Both start as true and are narrowed by the loop, so a single bridge that lacks the ability
    // takes it from the whole chain.
    connector->interlace_allowed = true;
    connector->ycbcr_420_allowed = true;

    ConnectorType type = ConnectorType::unknown;
    for (const drm_bridge* bridge : host::chain_of(encoder)) {
        connector->interlace_allowed &= bridge->interlace_allowed;
        connector->ycbcr_420_allowed &= bridge->ycbcr_420_allowed;
        // The last bridge that names a type decides, as it is nearest the sink; the same goes for
        // the DDC bus.
        if (bridge->type != ConnectorType::unknown)
            type = bridge->type;
        if (bridge->ddc)
            connector->ddc = bridge->ddc;
    }
    // Also catches an empty chain. Nothing is registered yet, so the Box has only to free the
    // connector.
    if (type == ConnectorType::unknown)
        return Error::einval;

    TRY(drm_connector_init(drm, *connector, connector_funcs, type));
    // Has to precede the searches below, which reach the chain through the connector's encoder and
    // would otherwise find no bridge.
    drm_connector_attach_encoder(*connector, encoder);
    // Polling is for chains that can detect a sink but cannot report its coming and going by
    // themselves.
    connector->core->polled =
        bridge_with(*connector, DRM_BRIDGE_OP_DETECT) && !bridge_with(*connector, DRM_BRIDGE_OP_HPD);
    return connector.release();
}

void drm_bridge_hpd_notify(drm_bridge& bridge, ConnectorStatus status)
{
    if (!bridge.dev || !bridge.dev->core->polling)
        return;
    const DrmRef drm = host::drm_dev_get(*bridge.dev);
    MutexGuard guard = mutex_lock(drm->core->modeset_lock);
    // Looked at under the lock, since the bridge may have been detached after the first test.
    if (!bridge.encoder || !bridge.encoder->dev)
        return;

    bool changed = false;
    for (drm_connector* connector : host::connectors_of(*bridge.encoder)) {
        // Passes over connectors that a driver made in another way, and those whose hot-plug
        // detection is off.
        if (connector->funcs != &connector_funcs || !connector->core->hpd_enabled)
            continue;
        notify_chain(*connector, status);
        // Stores the new status and compares it with the one it replaces: connected to
        // disconnected counts as a change, a repeated connected does not.
        changed |= std::exchange(connector->status, status) != status;
    }
    // Released before the event, so that whatever the event sets off can take it. However many
    // connectors changed, one event goes out.
    guard.reset();
    if (changed)
        drm_kms_helper_hotplug_event(*drm);
}

} // namespace vestrel::kernel
