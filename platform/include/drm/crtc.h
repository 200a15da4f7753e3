// CRTCs, which blend planes into a timed stream of pixels, and their vertical blanking.
#pragma once

#include "platform/include/drm/device.h"
#include "platform/include/drm/modes.h"

namespace vestrel::kernel {

struct drm_pending_vblank_event;

/// A driver may extend it by deriving from it.
struct drm_crtc_state {
    drm_crtc* crtc = nullptr;
    /// Whether it has a mode, and whether it is running.
    bool enable = false;
    bool active = false;

    bool mode_changed = false;
    bool active_changed = false;
    bool connectors_changed = false;

    u32 plane_mask = 0;
    u32 connector_mask = 0;

    drm_display_mode mode;
    /// What the bridges made of it.
    drm_display_mode adjusted_mode;

    /// Every commit on a CRTC that is or was running has one. The driver takes it out during the commit,
    /// and has it sent once, when the change is on the screen.
    drm_pending_vblank_event* event = nullptr;

    bool needs_modeset() const { return mode_changed || active_changed || connectors_changed; }
};

/// One CRTC showing one framebuffer on one connector; or off, without a mode.
struct drm_mode_set {
    drm_crtc* crtc;
    const drm_display_mode* mode = nullptr;
    drm_connector* connector = nullptr;
    drm_framebuffer* fb = nullptr;
};

struct drm_crtc_funcs {
    void (*reset)(drm_crtc&);
    void (*destroy)(drm_crtc&);
    Result<> (*set_config)(const drm_mode_set&);
    Result<> (*page_flip)(drm_crtc&, drm_framebuffer&);
    drm_crtc_state* (*atomic_duplicate_state)(drm_crtc&);
    void (*atomic_destroy_state)(drm_crtc&, drm_crtc_state*);
    /// For the first vblank reference and after the last, in atomic context.
    Result<> (*enable_vblank)(drm_crtc&);
    void (*disable_vblank)(drm_crtc&);
};

/// An empty slot is skipped.
struct drm_crtc_helper_funcs {
    void (*mode_set_nofb)(drm_crtc&) = nullptr;
    Result<> (*atomic_check)(drm_crtc&, drm_atomic_state&) = nullptr;
    void (*atomic_begin)(drm_crtc&, drm_atomic_state&) = nullptr;
    void (*atomic_flush)(drm_crtc&, drm_atomic_state&) = nullptr;
    void (*atomic_enable)(drm_crtc&, drm_atomic_state&) = nullptr;
    void (*atomic_disable)(drm_crtc&, drm_atomic_state&) = nullptr;
};

void drm_crtc_cleanup(drm_crtc&);

struct drm_crtc : drm_mode_object {
    ~drm_crtc() { drm_crtc_cleanup(*this); }

    drm_plane* primary = nullptr;
    drm_plane* cursor = nullptr;
    /// The devicetree port that its pixels leave by.
    NodeRef port;
    const drm_crtc_funcs* funcs = nullptr;
    const drm_crtc_helper_funcs* helper_private = nullptr;
    drm_crtc_state* state = nullptr;
};

/// A primary or cursor plane without possible CRTCs gets this one.
Result<> drm_crtc_init_with_planes(drm_device&, drm_crtc&, drm_plane* primary, drm_plane* cursor,
                                   const drm_crtc_funcs&, const char* name = nullptr);

Result<> drm_atomic_helper_set_config(const drm_mode_set&);
/// Does not block, and never sets a mode.
Result<> drm_atomic_helper_page_flip(drm_crtc&, drm_framebuffer&);
void drm_atomic_helper_crtc_reset(drm_crtc&);
drm_crtc_state* drm_atomic_helper_crtc_duplicate_state(drm_crtc&);
void drm_atomic_helper_crtc_destroy_state(drm_crtc&, drm_crtc_state*);
/// For a derived state: makes its base a copy of the current state, less what belongs to one commit.
void drm_crtc_state_copy_current(const drm_crtc&, drm_crtc_state& copy);

/// The table of a CRTC that leaves everything but its interrupt to the helpers.
constexpr drm_crtc_funcs atomic_crtc_funcs(Result<> (*enable_vblank)(drm_crtc&),
                                           void (*disable_vblank)(drm_crtc&))
{
    return {
        .reset = drm_atomic_helper_crtc_reset,
        .destroy = drm_crtc_cleanup,
        .set_config = drm_atomic_helper_set_config,
        .page_flip = drm_atomic_helper_page_flip,
        .atomic_duplicate_state = drm_atomic_helper_crtc_duplicate_state,
        .atomic_destroy_state = drm_atomic_helper_crtc_destroy_state,
        .enable_vblank = enable_vblank,
        .disable_vblank = disable_vblank,
    };
}

/// The CRTCs need not exist yet. Each starts with vblank handling off.
Result<> drm_vblank_init(drm_device&, u32 num_crtcs);
void drm_crtc_vblank_on(drm_crtc&);
/// Stops the interrupt, and sends the events that are armed.
void drm_crtc_vblank_off(drm_crtc&);

/// The interrupt is on exactly while there are references. einval while vblank handling is off.
Result<> drm_crtc_vblank_get(drm_crtc&);
void drm_crtc_vblank_put(drm_crtc&);
/// Counts a vblank and sends the events that are armed. It takes the event lock itself.
void drm_crtc_handle_vblank(drm_crtc&);

/// Both need the event lock. Arming takes over a vblank reference from the caller.
void drm_crtc_arm_vblank_event(drm_crtc&, drm_pending_vblank_event&);
void drm_crtc_send_vblank_event(drm_crtc&, drm_pending_vblank_event&);

/// Each takes the event, if there is one, out of the CRTC's state, and takes the event lock itself. The
/// first arms it for the next vblank or, where none can be had, sends it; the second sends it now.
void drm_crtc_arm_state_event(drm_crtc&);
void drm_crtc_send_state_event(drm_crtc&);

} // namespace vestrel::kernel
