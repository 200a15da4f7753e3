// Encoders: each takes the pixels of a CRTC to a connector, perhaps through a chain of bridges.
#pragma once

#include "platform/include/drm/device.h"
#include "platform/include/drm/modes.h"

namespace vestrel::kernel {

struct drm_bridge;

enum class EncoderType { none, tmds, lvds, tvdac, dsi };

struct drm_encoder_funcs {
    void (*destroy)(drm_encoder&);
};

/// An empty slot is skipped; an atomic slot stands in for the plain one.
struct drm_encoder_helper_funcs {
    drm_mode_status (*mode_valid)(drm_encoder&, const drm_display_mode&) = nullptr;
    void (*mode_set)(drm_encoder&, const drm_display_mode& mode, const drm_display_mode& adjusted) = nullptr;
    void (*atomic_disable)(drm_encoder&, drm_atomic_state&) = nullptr;
    void (*atomic_enable)(drm_encoder&, drm_atomic_state&) = nullptr;
    void (*disable)(drm_encoder&) = nullptr;
    void (*enable)(drm_encoder&) = nullptr;
};

/// Detaches its bridges too.
void drm_encoder_cleanup(drm_encoder&);

struct drm_encoder : drm_mode_object {
    ~drm_encoder() { drm_encoder_cleanup(*this); }

    EncoderType encoder_type = EncoderType::none;
    u32 possible_crtcs = 0;
    /// The one that feeds it. A commit changes this between its disables and its mode sets.
    drm_crtc* crtc = nullptr;
    drm_bridge* first_bridge = nullptr;
    const drm_encoder_funcs* funcs = nullptr;
    const drm_encoder_helper_funcs* helper_private = nullptr;
};

Result<> drm_encoder_init(drm_device&, drm_encoder&, const drm_encoder_funcs&, EncoderType);
/// For an encoder whose destruction is just its clean-up.
Result<> drm_simple_encoder_init(drm_device&, drm_encoder&, EncoderType);

/// The mask of the CRTC whose port this is; 0 if there is none.
u32 drm_of_crtc_port_mask(const drm_device&, const device_node* port);
/// The CRTCs at the far ends of the endpoints of a device's node.
u32 drm_of_find_possible_crtcs(const drm_device&, const device_node*);

} // namespace vestrel::kernel
