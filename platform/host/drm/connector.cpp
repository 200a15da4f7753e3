// Connectors: their creation and properties, the standard handling of their states, and television.
#include "platform/include/drm/connector.h"

#include <memory>

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

// The result becomes the stem of the connector's name; a value outside the listed types also ends
// at the return after the switch.
const char* name_of(ConnectorType type)
{
    switch (type) {
    case ConnectorType::vga:
        return "VGA";
    case ConnectorType::composite:
        return "Composite";
    case ConnectorType::lvds:
        return "LVDS";
    case ConnectorType::hdmi_a:
        return "HDMI-A";
    case ConnectorType::dsi:
        return "DSI";
    case ConnectorType::dpi:
        return "DPI";
    case ConnectorType::unknown:
        break;
    }
    return "Unknown";
}

/// The rasters of ITU-R BT.601, which CEA-861 sends with every pixel doubled.
drm_display_mode mode_of(TvMode standard)
{
    constexpr u8 vic_480i = 6;
    constexpr u8 vic_576i = 21;
    // This copies the table's mode, so clearing the flag below leaves the table as it was. Every
    // standard other than ntsc gets the 576-line raster.
    drm_display_mode mode = *drm_display_mode_from_cea_vic(standard == TvMode::ntsc ? vic_480i : vic_576i);
    mode.flags &= ~DRM_MODE_FLAG_DBLCLK;
    return mode;
}

} // namespace

Result<> drm_connector_init(drm_device& drm, drm_connector& connector, const drm_connector_funcs& funcs,
                            ConnectorType type)
{
    // The one failure comes before the connector is touched, so a caller that gets an error has
    // nothing to undo here.
    TRY(host::fault_point("drm_connector_init", Error::enomem, name_of(type)));
    connector.funcs = &funcs;
    connector.connector_type = type;
    // The connector owns this by raw pointer until drm_connector_cleanup takes it back into a
    // unique_ptr.
    connector.core = std::make_unique<drm_connector_private>().release();

    // Numbers run per type and start at 1. The new connector is not in the list yet, so with one
    // HDMI-A connector present the next becomes "HDMI-A-2".
    const auto number = std::ranges::count(drm.core->connectors, type, &drm_connector::connector_type) + 1;
    const std::string name = host::format("%s-%d", name_of(type), static_cast<int>(number));
    host::enlist(drm, drm.core->connectors, connector, nullptr, name.c_str());
    return {};
}

void drm_connector_cleanup(drm_connector& connector)
{
    // delist clears dev, so a second cleanup ends here.
    if (!connector.dev)
        return;
    // These steps still need dev, funcs and core, so they come before delist clears dev and before
    // the private part is freed. delist also drops the commit kept for wake-up, whose steps may
    // refer to this connector.
    host::set_hpd(connector, false);
    host::drop_state(connector);
    host::delist(connector.dev->core->connectors, connector);
    const std::unique_ptr<drm_connector_private> core{std::exchange(connector.core, nullptr)};
}

void drm_connector_attach_encoder(drm_connector& connector, drm_encoder& encoder)
{
    // Attaching the same encoder again changes nothing, so the list holds each one once.
    if (!std::ranges::count(connector.core->encoders, &encoder))
        connector.core->encoders.push_back(&encoder);
}

void drm_mode_probed_add(drm_connector& connector, Box<drm_display_mode> mode)
{
    connector.core->modes.push_back(*mode);
}

bool drm_mode_is_420_only(const drm_display_info& info, const drm_display_mode& mode)
{
    return info.hdmi.y420_only[drm_match_cea_mode(mode)];
}

bool drm_mode_is_420_also(const drm_display_info& info, const drm_display_mode& mode)
{
    return info.hdmi.y420_also[drm_match_cea_mode(mode)];
}

Result<> drm_mode_create_tv_properties(drm_device& drm, u32 supported_modes)
{
    TRY(host::fault_point("drm_mode_create_tv_properties", Error::enomem));
    // drm_connector_helper_tv_get_modes reads this mask; while it is 0, that function adds no
    // modes.
    drm.core->tv_modes = supported_modes;
    return {};
}

void drm_connector_attach_tv_mode_property(drm_connector& connector, TvMode initial)
{
    connector.tv_mode_property = initial;
}

Result<> drm_connector_attach_max_bpc_property(drm_connector& connector, u32 min, u32 max)
{
    TRY(host::fault_point("drm_connector_attach_max_bpc_property", Error::enomem, connector.name));
    connector.max_bpc_property = {min, max};
    // The property may be attached before or after the state exists. A state already there takes
    // the maximum now; a later one gets it from drm_atomic_helper_connector_reset.
    if (connector.state)
        connector.state->max_requested_bpc = max;
    return {};
}

void drm_connector_attach_hdr_output_metadata_property(drm_connector& connector)
{
    connector.has_hdr_output_metadata_property = true;
}

void drm_atomic_helper_connector_reset(drm_connector& connector)
{
    // The old state goes first. If there is no memory for the new one, state stays null, and the
    // next Commit::run tries the reset again.
    host::drop_state(connector);
    connector.state = host::new_state(drm_connector_state{
        .connector = &connector,
        .max_requested_bpc = connector.max_bpc_property ? connector.max_bpc_property->max : 0,
    });
}

drm_connector_state* drm_atomic_helper_connector_duplicate_state(drm_connector& connector)
{
    // Copies every field as it stands, and needs a current state to copy. Returns null when memory
    // runs out.
    return host::new_state(*connector.state);
}

void drm_atomic_helper_connector_destroy_state(drm_connector&, drm_connector_state* state)
{
    kdelete(state);
}

size_t drm_connector_helper_tv_get_modes(drm_connector& connector)
{
    size_t count = 0;
    for (const TvMode standard : {TvMode::ntsc, TvMode::pal}) {
        if (!(connector.dev->core->tv_modes & set_of(standard)))
            continue;
        // Adds to the list without clearing it. With both standards supported and pal as the
        // initial one, the list gains 480i, then 576i marked preferred, and the result is 2.
        // Without an initial standard, neither is marked.
        drm_display_mode& mode = connector.core->modes.emplace_back(mode_of(standard));
        if (standard == connector.tv_mode_property)
            mode.type |= DRM_MODE_TYPE_PREFERRED;
        ++count;
    }
    return count;
}

Result<> drm_atomic_helper_connector_tv_check(drm_connector& connector, drm_atomic_state& state)
{
    const drm_connector_state& before = *drm_atomic_get_old_connector_state(state, connector);
    const drm_connector_state& after = *drm_atomic_get_new_connector_state(state, connector);
    // The two standards differ in more than a plane's picture, so a change on a connector in use
    // is made a full modeset. Commit::run then refuses it after without_modeset().
    if (after.crtc && before.tv_mode != after.tv_mode)
        drm_atomic_get_new_crtc_state(state, *after.crtc)->mode_changed = true;
    return {};
}

void drm_atomic_helper_connector_tv_reset(drm_connector& connector)
{
    // Call this after the connector's reset, which builds a fresh state and would discard the
    // value. It does nothing if that reset found no memory.
    if (connector.state && connector.tv_mode_property)
        connector.state->tv_mode = *connector.tv_mode_property;
}

} // namespace vestrel::kernel
