// The two planes. Their updates only work out words, which the CRTC writes at the next vsync.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/outside/drm_dma_helper.h"

namespace vestrel::kernel::meson {

/// OSD1: RGB, over the whole screen.
Result<> meson_plane_create(amlvpu_priv&);
/// VD1: YUV, anywhere, and beneath OSD1.
Result<> meson_overlay_create(amlvpu_priv&);

/// Each takes its layer out of the picture at once, and calls off what the next vsync would write for it.
void hide_osd1(amlvpu_priv&);
void hide_vd1(amlvpu_priv&);

/// Source over destination, in 16.16 fixed point.
inline constexpr i32 five_times_larger = 0x10000 / 5;
inline constexpr i32 five_times_smaller = 0x10000 * 5;

inline constexpr u32 all_crtcs = 0xff;

inline Result<> check_plane(drm_plane& plane, drm_atomic_state& update, const PlaneLimits& limits)
{
    drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    if (!state.crtc)
        return {};
    return drm_atomic_helper_check_plane_state(state, drm_atomic_get_new_crtc_state(update, *state.crtc),
                                               limits);
}

/// Where one plane of the picture begins. The VPU drives 32 address bits.
inline u32 plane_address(const drm_framebuffer& fb, size_t plane)
{
    return low_32_bits(drm_fb_dma_get_gem_obj(fb, plane)->dma_addr + fb.offsets[plane]);
}

} // namespace vestrel::kernel::meson
