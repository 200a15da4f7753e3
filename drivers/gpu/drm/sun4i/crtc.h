// The CRTC, which joins a display engine to the timing controller that it feeds.
#pragma once

#include "drivers/gpu/drm/sun4i/display_engine.h"
#include "platform/include/drm/held_event.h"

namespace vestrel::kernel::sun4i {

struct awtiming_dev;

/// The timing controller's vblank status, set as a frame begins and cleared by its interrupt.
bool tcon_frame_begun(drm_crtc&);
void tcon_acknowledge_frame(drm_crtc&);

struct sun4i_crtc : drm_crtc {
    /// The timing controller's interrupt sends it. The mixer takes a committed frame only at the next
    /// frame start, so a frame already begun at the flush still shows the old picture.
    HeldFlipEvent event{FrameStatus::interrupt_status(tcon_frame_begun, tcon_acknowledge_frame)};
    display_engine* engine;
    awtiming_dev* tcon;
};

inline display_engine& engine_of(drm_crtc& crtc)
{
    return *static_cast<sun4i_crtc&>(crtc).engine;
}

} // namespace vestrel::kernel::sun4i
