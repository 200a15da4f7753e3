// The bridge that stands for a panel at the end of a chain.
#include "platform/include/drm/panel.h"

#include <tuple>

namespace vestrel::kernel {

namespace {

// The static_casts in panel_of and in the release hook are valid only because panel_bridge_funcs
// and that hook are installed on a PanelBridge and on nothing else here.
struct PanelBridge : drm_bridge {
    PanelRef panel;
};

drm_panel* panel_of(drm_bridge& bridge)
{
    return static_cast<PanelBridge&>(bridge).panel.get();
}

Result<> attach(drm_bridge&, drm_encoder& encoder, u32 flags)
{
    // With the flag set, whoever attaches the chain sees to the connector, so there is nothing to
    // do at its end.
    if (!(flags & DRM_BRIDGE_ATTACH_NO_CONNECTOR))
        TRY(drm_bridge_connector_init(*encoder.dev, encoder));
    return {};
}

/// A commit cannot fail, and the panel's driver has reported what went wrong.
template <auto panel_step>
void step(drm_bridge& bridge, drm_atomic_state&)
{
    std::ignore = panel_step(panel_of(bridge));
}

BusFormats pass_format_on(drm_bridge&, const drm_crtc_state&, const drm_connector_state&, u32 output_format)
{
    // The panel's end converts nothing, so the one input format that it offers is the output
    // format it was asked about.
    return {output_format};
}

size_t get_modes(drm_bridge& bridge, drm_connector& connector)
{
    return drm_panel_get_modes(panel_of(bridge), connector);
}

constexpr drm_bridge_funcs panel_bridge_funcs{
    .attach = attach,
    .atomic_pre_enable = step<drm_panel_atomic_prepare>,
    .atomic_enable = step<drm_panel_atomic_enable>,
    .atomic_disable = step<drm_panel_atomic_disable>,
    .atomic_post_disable = step<drm_panel_atomic_unprepare>,
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .atomic_get_input_bus_fmts = pass_format_on,
    .get_modes = get_modes,
};

} // namespace

Result<BridgeRef> drm_panel_bridge_create(PanelRef panel)
{
    Box<PanelBridge> bridge = TRY(make_box<PanelBridge>());
    bridge->funcs = &panel_bridge_funcs;
    // What is read from the panel has to be read before the move further down, which leaves
    // `panel` empty.
    bridge->of_node = panel->dev->of_node;
    bridge->ops = DRM_BRIDGE_OP_MODES;
    bridge->type = panel->connector_type;
    bridge->release = [](drm_bridge& last) { kdelete(static_cast<PanelBridge*>(&last)); };
    bridge->panel = std::move(panel);
    // Ownership passes from the Box to the returned reference. From here on the release hook frees
    // the bridge, and the PanelRef in it goes at the same time.
    return BridgeRef{bridge.release()};
}

} // namespace vestrel::kernel
