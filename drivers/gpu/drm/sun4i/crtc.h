// The CRTC, which joins a display engine to the timing controller that it feeds.
#pragma once

#include "drivers/gpu/drm/sun4i/display_engine.h"
#include "platform/include/drm/held_event.h"

namespace vestrel::kernel::sun4i {

struct awtiming_dev;

struct sun4i_crtc : drm_crtc {
    /// The timing controller's interrupt sends it.
    HeldFlipEvent event;
    display_engine* engine;
    awtiming_dev* tcon;
};

inline display_engine& engine_of(drm_crtc& crtc)
{
    return *static_cast<sun4i_crtc&>(crtc).engine;
}

} // namespace vestrel::kernel::sun4i
