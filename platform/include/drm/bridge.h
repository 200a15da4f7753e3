// Bridges: the links of the chain between an encoder and its sink, often driven by other modules.
#pragma once

#include <concepts>

#include "platform/include/drm/connector.h"
#include "platform/include/drm/crtc.h"
#include "platform/include/drm/edid.h"
#include "platform/include/drm/encoder.h"

namespace vestrel::kernel {

struct dentry;
struct drm_bridge;

/// Somebody else makes the connector. Without this flag the chain has to.
inline constexpr u32 DRM_BRIDGE_ATTACH_NO_CONNECTOR = 0x1;

/// What a bridge does for a bridge connector. Of several that offer the same, the last is asked.
inline constexpr u32 DRM_BRIDGE_OP_DETECT = 0x1;
inline constexpr u32 DRM_BRIDGE_OP_EDID = 0x2;
inline constexpr u32 DRM_BRIDGE_OP_HPD = 0x4;
inline constexpr u32 DRM_BRIDGE_OP_MODES = 0x8;
inline constexpr u32 DRM_BRIDGE_OP_HDMI = 0x10;
inline constexpr u32 DRM_BRIDGE_OP_HDMI_SPD_INFOFRAME = 0x400;

struct drm_bus_cfg {
    u32 format = 0;
    u32 flags = 0;
};

struct drm_bridge_state {
    drm_bus_cfg input_bus_cfg;
    drm_bus_cfg output_bus_cfg;
};

struct drm_bridge_timings {
    u32 input_bus_flags;
};

/// An empty slot is skipped. Enables and post-disables run from the encoder outwards; checks, pre-enables
/// and disables from the sink inwards.
struct drm_bridge_funcs {
    using Step = void (*)(drm_bridge&, drm_atomic_state&);
    using ClearInfoframe = Result<> (*)(drm_bridge&);
    using WriteInfoframe = Result<> (*)(drm_bridge&, Bytes packed);

    Result<> (*attach)(drm_bridge&, drm_encoder&, u32 flags) = nullptr;
    void (*detach)(drm_bridge&) = nullptr;
    drm_mode_status (*mode_valid)(drm_bridge&, const drm_display_info&, const drm_display_mode&) = nullptr;
    bool (*mode_fixup)(drm_bridge&, const drm_display_mode& mode, drm_display_mode& adjusted) = nullptr;
    void (*mode_set)(drm_bridge&, const drm_display_mode& mode, const drm_display_mode& adjusted) = nullptr;

    Step atomic_pre_enable = nullptr;
    Step atomic_enable = nullptr;
    Step atomic_disable = nullptr;
    Step atomic_post_disable = nullptr;

    /// All three or none; a bridge without them has no state, and cannot use the three slots after them.
    drm_bridge_state* (*atomic_duplicate_state)(drm_bridge&) = nullptr;
    void (*atomic_destroy_state)(drm_bridge&, drm_bridge_state*) = nullptr;
    drm_bridge_state* (*atomic_reset)(drm_bridge&) = nullptr;

    /// Negotiation starts at the last bridge that has either slot, from its output formats or else the
    /// sink's first, and takes the first combination that every bridge before it can deliver.
    BusFormats (*atomic_get_output_bus_fmts)(drm_bridge&, const drm_crtc_state&,
                                             const drm_connector_state&) = nullptr;
    BusFormats (*atomic_get_input_bus_fmts)(drm_bridge&, const drm_crtc_state&, const drm_connector_state&,
                                            u32 output_format) = nullptr;
    /// Stands in for `mode_fixup`.
    Result<> (*atomic_check)(drm_bridge&, drm_bridge_state&, drm_crtc_state&, drm_connector_state&) = nullptr;

    ConnectorStatus (*detect)(drm_bridge&, drm_connector&) = nullptr;
    size_t (*get_modes)(drm_bridge&, drm_connector&) = nullptr;
    drm_edid (*edid_read)(drm_bridge&, drm_connector&) = nullptr;
    /// Every bridge of the chain hears the result of each detection and each notification.
    void (*hpd_notify)(drm_bridge&, ConnectorStatus) = nullptr;
    void (*hpd_enable)(drm_bridge&) = nullptr;
    void (*hpd_disable)(drm_bridge&) = nullptr;

    drm_mode_status (*hdmi_tmds_char_rate_valid)(const drm_bridge&, const drm_display_mode&,
                                                 u64 rate) = nullptr;
    ClearInfoframe hdmi_clear_avi_infoframe = nullptr;
    WriteInfoframe hdmi_write_avi_infoframe = nullptr;
    ClearInfoframe hdmi_clear_hdmi_infoframe = nullptr;
    WriteInfoframe hdmi_write_hdmi_infoframe = nullptr;
    ClearInfoframe hdmi_clear_spd_infoframe = nullptr;
    WriteInfoframe hdmi_write_spd_infoframe = nullptr;
    ClearInfoframe hdmi_clear_audio_infoframe = nullptr;
    WriteInfoframe hdmi_write_audio_infoframe = nullptr;

    void (*debugfs_init)(drm_bridge&, dentry& directory) = nullptr;
};

/// A driver's object derives from this, and lives until its last reference goes.
struct drm_bridge : Pinned {
    const drm_bridge_funcs* funcs = nullptr;
    device_node* of_node = nullptr;
    u32 ops = 0;
    ConnectorType type = ConnectorType::unknown;
    /// A bridge connector allows each only if its whole chain does.
    bool interlace_allowed = false;
    bool ycbcr_420_allowed = false;
    /// The bridge before this one is pre-enabled first and post-disabled last, as a DSI host must be.
    bool pre_enable_prev_first = false;
    const drm_bridge_timings* timings = nullptr;
    i2c_adapter* ddc = nullptr;
    const char* vendor = nullptr;
    const char* product = nullptr;

    /// Set while it is attached.
    drm_device* dev = nullptr;
    drm_encoder* encoder = nullptr;
    drm_bridge* next_in_chain = nullptr;
    drm_bridge_state* state = nullptr;

    void (*release)(drm_bridge&) = nullptr;
    int references = 1;
};

void drm_bridge_put(drm_bridge*);
using BridgeRef = Owner<drm_bridge, drm_bridge_put>;
BridgeRef drm_bridge_get(drm_bridge*);

/// The device holds the first reference until its driver lets go.
template <std::derived_from<drm_bridge> T>
Result<T*> devm_drm_bridge_alloc(device& dev, const drm_bridge_funcs& funcs)
{
    T* object = TRY(make_box<T>()).release();
    drm_bridge& bridge = *object;
    bridge.funcs = &funcs;
    bridge.release = [](drm_bridge& last) { kdelete(static_cast<T*>(&last)); };
    TRY(devm_adopt(dev, BridgeRef{&bridge}));
    return object;
}

/// Lets others find the bridge by its node. Removing one that is attached switches its output off, and
/// detaches it and those behind it.
void drm_bridge_add(drm_bridge&);
void drm_bridge_remove(drm_bridge&);
Result<> devm_drm_bridge_add(device&, drm_bridge&);
BridgeRef of_drm_find_and_get_bridge(const device_node*);

/// The bridge at the far end of an endpoint, or one that stands for the panel there; until the driver lets
/// go of the device. enodev when the graph leads nowhere, eprobe_defer while neither is there.
Result<drm_bridge*> devm_drm_of_get_bridge(device&, const device_node*, int port, int endpoint);

/// At the end of the chain, which `previous` has to be: null for the first. The chain holds a reference.
Result<> drm_bridge_attach(drm_encoder&, drm_bridge&, drm_bridge* previous, u32 flags);

/// Does to a bridge that is attached what its removal would, for a driver that needs that done sooner.
void drm_bridge_detach(drm_bridge&);

/// A connector that the encoder's chain operates. It is attached to the encoder, and belongs to the device.
Result<drm_connector*> drm_bridge_connector_init(drm_device&, drm_encoder&);

/// Tells the chain and its bridge connector, if there is one and hot-plug detection is running.
void drm_bridge_hpd_notify(drm_bridge&, ConnectorStatus);
/// Empty for a bridge that does not read EDIDs.
drm_edid drm_bridge_edid_read(drm_bridge&, drm_connector&);

drm_bridge_state* drm_atomic_helper_bridge_duplicate_state(drm_bridge&);
void drm_atomic_helper_bridge_destroy_state(drm_bridge&, drm_bridge_state*);
drm_bridge_state* drm_atomic_helper_bridge_reset(drm_bridge&);

} // namespace vestrel::kernel
