// Display modes: their timings, how they compare, and those that CEA-861 numbers.
#pragma once

#include <array>
#include <optional>

#include "platform/include/memory.h"

namespace vestrel::kernel {

inline constexpr u32 DRM_MODE_FLAG_PHSYNC = 0x1;
inline constexpr u32 DRM_MODE_FLAG_NHSYNC = 0x2;
inline constexpr u32 DRM_MODE_FLAG_PVSYNC = 0x4;
inline constexpr u32 DRM_MODE_FLAG_NVSYNC = 0x8;
inline constexpr u32 DRM_MODE_FLAG_INTERLACE = 0x10;
/// Every pixel is sent twice; the clock and the horizontal timings count it once.
inline constexpr u32 DRM_MODE_FLAG_DBLCLK = 0x1000;
inline constexpr u32 DRM_MODE_FLAG_3D_MASK = 0x7c000;

inline constexpr u8 DRM_MODE_TYPE_PREFERRED = 0x08;
inline constexpr u8 DRM_MODE_TYPE_DRIVER = 0x40;

enum class drm_mode_status {
    MODE_OK,
    MODE_BAD,
    MODE_H_ILLEGAL,
    MODE_V_ILLEGAL,
    MODE_BAD_HVALUE,
    MODE_BAD_VVALUE,
    MODE_HSYNC_NARROW,
    MODE_HSYNC_WIDE,
    MODE_VSYNC_NARROW,
    MODE_VSYNC_WIDE,
    MODE_CLOCK_LOW,
    MODE_CLOCK_HIGH,
    MODE_CLOCK_RANGE,
    MODE_VIRTUAL_X,
    MODE_VIRTUAL_Y,
    MODE_NO_INTERLACE,
    MODE_NO_420,
};
using enum drm_mode_status;

enum class PictureAspect : u8 { none, ratio_4_3, ratio_16_9, ratio_64_27, ratio_256_135 };

/// The vertical timings of an interlaced mode count the lines of both fields.
struct drm_display_mode {
    /// In kHz.
    int clock = 0;
    u16 hdisplay = 0, hsync_start = 0, hsync_end = 0, htotal = 0;
    u16 vdisplay = 0, vsync_start = 0, vsync_end = 0, vtotal = 0;
    u32 flags = 0;
    u8 type = 0;
    PictureAspect picture_aspect_ratio = PictureAspect::none;
    u16 width_mm = 0, height_mm = 0;
    u16 hskew = 0, vscan = 0;

    /// As a CRTC counts, by fields. Filled in for every mode of an atomic state.
    int crtc_clock = 0;
    u16 crtc_hdisplay = 0, crtc_hsync_start = 0, crtc_hsync_end = 0, crtc_htotal = 0;
    u16 crtc_vdisplay = 0, crtc_vsync_start = 0, crtc_vsync_end = 0, crtc_vtotal = 0;

    char name[32] = {};

    constexpr bool interlaced() const { return flags & DRM_MODE_FLAG_INTERLACE; }
    constexpr u64 clock_hz() const { return static_cast<u64>(clock) * 1000; }
};

Result<Box<drm_display_mode>> drm_mode_duplicate(const drm_display_mode&);
/// "1920x1080", with an "i" if it is interlaced.
void drm_mode_set_name(drm_display_mode&);
void drm_mode_set_crtcinfo(drm_display_mode&);

/// Fields a second, to the nearest.
int drm_mode_vrefresh(const drm_display_mode&);
/// The same timings, clock and flags, those for 3D included.
bool drm_mode_match(const drm_display_mode&, const drm_display_mode&);
drm_mode_status drm_mode_validate_size(const drm_display_mode&, int max_width, int max_height);

/// The video identification code of a mode, at either of its two rates; 0 if it has none.
u8 drm_match_cea_mode(const drm_display_mode&);
std::optional<drm_display_mode> drm_display_mode_from_cea_vic(u8 vic);

} // namespace vestrel::kernel
