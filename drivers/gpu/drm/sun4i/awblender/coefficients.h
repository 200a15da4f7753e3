// The scalers' filter coefficients. A table has 15 sets of one word a phase; a word packs four signed taps,
// the first in its lowest byte. The taps of a phase, over a left and right pair of tables, sum to 64.
#pragma once

#include <span>

#include "drivers/gpu/drm/sun4i/awblender/filter_design.h"

namespace vestrel::kernel::sun4i {

namespace filter_design {

inline constexpr u32 lanczos2_first_set[] = {
    0x00004000, 0x00033ffe, 0x00063efc, 0x000a3bfb, 0xff0f37fb, 0xfe1433fb, 0xfd192ffb, 0xfd1f29fb,
    0xfc2424fc, 0xfb291ffd, 0xfb2f19fd, 0xfb3314fe, 0xfb370fff, 0xfb3b0a00, 0xfc3e0600, 0xfe3f0300,
};
inline constexpr u32 lanczos2_last_set[] = {0x00111e11, 0x00121e10, 0x00131d10, 0x01131d0f};
inline constexpr u32 lanczos3_first_set_left[] = {0x40000000, 0x40fe0000, 0x3ffd0100, 0x3efc0100};
inline constexpr u32 lanczos3_first_set_right[] = {0x00000000, 0x00000002, 0x0000ff04, 0x0000ff06};
inline constexpr u32 bicubic8_last_set_left[] = {0x100e0802, 0x100e0802, 0x110e0702, 0x110d0701};

inline constexpr auto lanczos2_coarse = design<4, 16>(Kernel::lanczos2, {0, lanczos2_first_set});
inline constexpr auto lanczos2 = design<4, 32>(Kernel::lanczos2, {14, lanczos2_last_set});
inline constexpr auto lanczos3 =
    design<8, 32>(Kernel::lanczos3, {0, lanczos3_first_set_left, lanczos3_first_set_right});
inline constexpr auto bicubic4 = design<4, 32>(Kernel::bicubic);
inline constexpr auto bicubic8 = design<8, 32>(Kernel::bicubic, {14, bicubic8_last_set_left});

} // namespace filter_design

using CoefficientTable = std::span<const u32>;

inline constexpr CoefficientTable lan2coefftab16 = filter_design::lanczos2_coarse[0];
inline constexpr CoefficientTable lan2coefftab32 = filter_design::lanczos2[0];
inline constexpr CoefficientTable lan3coefftab32_left = filter_design::lanczos3[0];
inline constexpr CoefficientTable lan3coefftab32_right = filter_design::lanczos3[1];
inline constexpr CoefficientTable bicubic4coefftab32 = filter_design::bicubic4[0];
inline constexpr CoefficientTable bicubic8coefftab32_left = filter_design::bicubic8[0];
inline constexpr CoefficientTable bicubic8coefftab32_right = filter_design::bicubic8[1];

/// The number of the set that serves a step in 12.20 fixed point.
constexpr size_t coefficient_set_for(u32 step)
{
    const u32 eighths = (step >> 17) & 7;
    switch (step >> 20) {
    case 0:
        return 0;
    case 1:
        return eighths;
    case 2:
        return 8 + eighths / 2;
    case 3:
        return 12;
    case 4:
        return 13;
    default:
        return 14;
    }
}

constexpr std::span<const u32> coefficients_for(CoefficientTable table, u32 step)
{
    const size_t phases = table.size() / filter_design::set_count;
    return table.subspan(coefficient_set_for(step) * phases, phases);
}

} // namespace vestrel::kernel::sun4i
