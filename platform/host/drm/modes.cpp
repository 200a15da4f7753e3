// Arithmetic on display modes.
#include "platform/include/drm/modes.h"

#include <cstdio>
#include <ostream>
#include <tuple>

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

// Copies, names, compares and checks display modes, and derives their refresh rate and the timings
// that a CRTC works with. The functions keep no state and work on the mode they are given.
// Interlacing matters in several of them: a mode's vertical numbers count a whole frame, while the
// CRTC's count one field.
Result<Box<drm_display_mode>> drm_mode_duplicate(const drm_display_mode& mode)
{
    return make_box<drm_display_mode>(mode);
}

void drm_mode_set_name(drm_display_mode& mode)
{
    std::snprintf(mode.name, sizeof(mode.name), "%dx%d%s", mode.hdisplay, mode.vdisplay,
                  mode.interlaced() ? "i" : "");
}

void drm_mode_set_crtcinfo(drm_display_mode& mode)
{
    // Halves are rounded down: 1080i with a vtotal of 1125 gets 540 visible lines out of 562. The
    // horizontal timings and the clock stay as they are.
    const u16 fields = mode.interlaced() ? 2 : 1;
    mode.crtc_clock = mode.clock;
    mode.crtc_hdisplay = mode.hdisplay;
    mode.crtc_hsync_start = mode.hsync_start;
    mode.crtc_hsync_end = mode.hsync_end;
    mode.crtc_htotal = mode.htotal;
    mode.crtc_vdisplay = mode.vdisplay / fields;
    mode.crtc_vsync_start = mode.vsync_start / fields;
    mode.crtc_vsync_end = mode.vsync_end / fields;
    mode.crtc_vtotal = mode.vtotal / fields;
}

int drm_mode_vrefresh(const drm_display_mode& mode)
{
    // Interlaced modes count fields: 1080i at 74250 kHz gives 2 * 74,250,000 / (2200 * 1125) = 60.
    // The product is made in 64 bits, and a mode without totals gives 0 rather than a division by
    // zero.
    const u64 frame = u64{mode.htotal} * mode.vtotal;
    return frame ? static_cast<int>(div_round_closest(mode.clock_hz() * (mode.interlaced() ? 2 : 1), frame))
                 : 0;
}

// The name and the picture aspect ratio are left out, so modes that differ only there are equal,
// also for operator==.
bool drm_mode_match(const drm_display_mode& a, const drm_display_mode& b)
{
    const auto key = [](const drm_display_mode& mode) {
        return std::tie(mode.clock, mode.hdisplay, mode.hsync_start, mode.hsync_end, mode.htotal, mode.hskew,
                        mode.vdisplay, mode.vsync_start, mode.vsync_end, mode.vtotal, mode.vscan, mode.flags);
    };
    return key(a) == key(b);
}

drm_mode_status drm_mode_validate_size(const drm_display_mode& mode, int max_width, int max_height)
{
    // A limit of 0 or less means no limit.
    if (max_width > 0 && mode.hdisplay > max_width)
        return MODE_VIRTUAL_X;
    if (max_height > 0 && mode.vdisplay > max_height)
        return MODE_VIRTUAL_Y;
    return MODE_OK;
}

drm_mode_status host::validate_timings(const drm_display_mode& mode)
{
    if (mode.clock <= 0)
        return MODE_CLOCK_LOW;
    // Equal neighbours pass, so a porch or sync may have no width: 1920, 2008, 2052, 2200 is fine,
    // and 1920, 2052, 2008, 2200 is not. A nonzero first value in a sorted row also means a
    // nonzero total.
    if (!mode.hdisplay ||
        !std::ranges::is_sorted(std::array{mode.hdisplay, mode.hsync_start, mode.hsync_end, mode.htotal}))
        return MODE_H_ILLEGAL;
    if (!mode.vdisplay ||
        !std::ranges::is_sorted(std::array{mode.vdisplay, mode.vsync_start, mode.vsync_end, mode.vtotal}))
        return MODE_V_ILLEGAL;
    return MODE_OK;
}

bool operator==(const drm_display_mode& a, const drm_display_mode& b)
{
    return drm_mode_match(a, b);
}

std::ostream& operator<<(std::ostream& out, const drm_display_mode& mode)
{
    // hskew and vscan are compared but not printed, so two unequal modes can look the same here.
    return out << host::format("%dx%d%s@%d %d kHz %d/%d/%d/%d %d/%d/%d/%d flags 0x%x", mode.hdisplay,
                               mode.vdisplay, mode.interlaced() ? "i" : "", drm_mode_vrefresh(mode),
                               mode.clock, mode.hdisplay, mode.hsync_start, mode.hsync_end, mode.htotal,
                               mode.vdisplay, mode.vsync_start, mode.vsync_end, mode.vtotal, mode.flags);
}

} // namespace vestrel::kernel
