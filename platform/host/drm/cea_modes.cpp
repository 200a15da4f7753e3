// The video formats of CEA-861-F, by their video identification codes.
#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

/// Active, sync start, sync end and total.
using Timing = std::array<u16, 4>;

/// Many timings have a second code, for a picture of the next wider shape; 0 where there is none.
struct CeaFormat {
    // The code for the picture shape in aspect.
    u8 vic;
    // The code for the shape that wider() makes of aspect. The timing is the same, so only the
    // picture's shape tells the two codes apart.
    u8 wider_vic;
    PictureAspect aspect;
    // In kHz, and at one of two possible rates; other_clock() derives the second.
    int clock;
    Timing horizontal;
    // In lines of a whole frame, even for interlaced formats, where each field has half of them.
    Timing vertical;
    u32 flags;
};

using enum PictureAspect;

// The polarity of both sync pulses.
constexpr u32 positive = DRM_MODE_FLAG_PHSYNC | DRM_MODE_FLAG_PVSYNC;
constexpr u32 negative = DRM_MODE_FLAG_NHSYNC | DRM_MODE_FLAG_NVSYNC;
constexpr u32 interlaced = DRM_MODE_FLAG_INTERLACE;
// Each pixel is sent twice, but the table gives clock and widths for single pixels: 720 pixels at
// 13500 kHz, not 1440 at 27000.
constexpr u32 doubled = DRM_MODE_FLAG_DBLCLK;

constexpr Timing lines_240p{240, 244, 247, 262};
constexpr Timing lines_288p{288, 290, 293, 312};
constexpr Timing lines_480i{480, 488, 494, 525};
constexpr Timing lines_480p{480, 489, 495, 525};
constexpr Timing lines_576i{576, 580, 586, 625};
constexpr Timing lines_576p{576, 581, 586, 625};
constexpr Timing lines_720p{720, 725, 730, 750};
// Differs from 1080p only in the end of the sync pulse, which is 10 lines long here over the two
// fields, against 5.
constexpr Timing lines_1080i{1080, 1084, 1094, 1125};
constexpr Timing lines_1080p{1080, 1084, 1089, 1125};
constexpr Timing lines_2160p{2160, 2168, 2178, 2250};

// The second row, for example, is code 2 at 4:3 and code 3 at 16:9. Its 27000 kHz over 858 by 525
// gives 59.94 Hz, the slower rate, while code 16 has 148500 kHz over 2200 by 1125, exactly 60 Hz.
constexpr CeaFormat cea_formats[] = {
    {1, 0, ratio_4_3, 25175, {640, 656, 752, 800}, {480, 490, 492, 525}, negative},
    {2, 3, ratio_4_3, 27000, {720, 736, 798, 858}, lines_480p, negative},
    {4, 69, ratio_16_9, 74250, {1280, 1390, 1430, 1650}, lines_720p, positive},
    {5, 0, ratio_16_9, 74250, {1920, 2008, 2052, 2200}, lines_1080i, positive | interlaced},
    {6, 7, ratio_4_3, 13500, {720, 739, 801, 858}, lines_480i, negative | interlaced | doubled},
    {8, 9, ratio_4_3, 13500, {720, 739, 801, 858}, lines_240p, negative | doubled},
    {10, 11, ratio_4_3, 54000, {2880, 2956, 3204, 3432}, lines_480i, negative | interlaced},
    {12, 13, ratio_4_3, 54000, {2880, 2956, 3204, 3432}, lines_240p, negative},
    {14, 15, ratio_4_3, 54000, {1440, 1472, 1596, 1716}, lines_480p, negative},
    {16, 76, ratio_16_9, 148500, {1920, 2008, 2052, 2200}, lines_1080p, positive},
    {17, 18, ratio_4_3, 27000, {720, 732, 796, 864}, lines_576p, negative},
    {19, 68, ratio_16_9, 74250, {1280, 1720, 1760, 1980}, lines_720p, positive},
    {20, 0, ratio_16_9, 74250, {1920, 2448, 2492, 2640}, lines_1080i, positive | interlaced},
    {21, 22, ratio_4_3, 13500, {720, 732, 795, 864}, lines_576i, negative | interlaced | doubled},
    {23, 24, ratio_4_3, 13500, {720, 732, 795, 864}, lines_288p, negative | doubled},
    {25, 26, ratio_4_3, 54000, {2880, 2928, 3180, 3456}, lines_576i, negative | interlaced},
    {27, 28, ratio_4_3, 54000, {2880, 2928, 3180, 3456}, lines_288p, negative},
    {29, 30, ratio_4_3, 54000, {1440, 1464, 1592, 1728}, lines_576p, negative},
    {31, 75, ratio_16_9, 148500, {1920, 2448, 2492, 2640}, lines_1080p, positive},
    {32, 72, ratio_16_9, 74250, {1920, 2558, 2602, 2750}, lines_1080p, positive},
    {33, 73, ratio_16_9, 74250, {1920, 2448, 2492, 2640}, lines_1080p, positive},
    {34, 74, ratio_16_9, 74250, {1920, 2008, 2052, 2200}, lines_1080p, positive},
    {35, 36, ratio_4_3, 108000, {2880, 2944, 3192, 3432}, lines_480p, negative},
    {37, 38, ratio_4_3, 108000, {2880, 2928, 3184, 3456}, lines_576p, negative},
    {39,
     0,
     ratio_16_9,
     72000,
     {1920, 1952, 2120, 2304},
     {1080, 1126, 1136, 1250},
     DRM_MODE_FLAG_PHSYNC | DRM_MODE_FLAG_NVSYNC | interlaced},
    {40, 0, ratio_16_9, 148500, {1920, 2448, 2492, 2640}, lines_1080i, positive | interlaced},
    {41, 70, ratio_16_9, 148500, {1280, 1720, 1760, 1980}, lines_720p, positive},
    {42, 43, ratio_4_3, 54000, {720, 732, 796, 864}, lines_576p, negative},
    {44, 45, ratio_4_3, 27000, {720, 732, 795, 864}, lines_576i, negative | interlaced | doubled},
    {46, 0, ratio_16_9, 148500, {1920, 2008, 2052, 2200}, lines_1080i, positive | interlaced},
    {47, 71, ratio_16_9, 148500, {1280, 1390, 1430, 1650}, lines_720p, positive},
    {48, 49, ratio_4_3, 54000, {720, 736, 798, 858}, lines_480p, negative},
    {50, 51, ratio_4_3, 27000, {720, 739, 801, 858}, lines_480i, negative | interlaced | doubled},
    {52, 53, ratio_4_3, 108000, {720, 732, 796, 864}, lines_576p, negative},
    {54, 55, ratio_4_3, 54000, {720, 732, 795, 864}, lines_576i, negative | interlaced | doubled},
    {56, 57, ratio_4_3, 108000, {720, 736, 798, 858}, lines_480p, negative},
    {58, 59, ratio_4_3, 54000, {720, 739, 801, 858}, lines_480i, negative | interlaced | doubled},
    {60, 65, ratio_16_9, 59400, {1280, 3040, 3080, 3300}, lines_720p, positive},
    {61, 66, ratio_16_9, 74250, {1280, 3700, 3740, 3960}, lines_720p, positive},
    {62, 67, ratio_16_9, 74250, {1280, 3040, 3080, 3300}, lines_720p, positive},
    {63, 78, ratio_16_9, 297000, {1920, 2008, 2052, 2200}, lines_1080p, positive},
    {64, 77, ratio_16_9, 297000, {1920, 2448, 2492, 2640}, lines_1080p, positive},
    {79, 0, ratio_64_27, 59400, {1680, 3040, 3080, 3300}, lines_720p, positive},
    {80, 0, ratio_64_27, 59400, {1680, 2908, 2948, 3168}, lines_720p, positive},
    {81, 0, ratio_64_27, 59400, {1680, 2380, 2420, 2640}, lines_720p, positive},
    {82, 0, ratio_64_27, 82500, {1680, 1940, 1980, 2200}, lines_720p, positive},
    {83, 0, ratio_64_27, 99000, {1680, 1940, 1980, 2200}, lines_720p, positive},
    {84, 0, ratio_64_27, 165000, {1680, 1740, 1780, 2000}, {720, 725, 730, 825}, positive},
    {85, 0, ratio_64_27, 198000, {1680, 1740, 1780, 2000}, {720, 725, 730, 825}, positive},
    {86, 0, ratio_64_27, 99000, {2560, 3558, 3602, 3750}, {1080, 1084, 1089, 1100}, positive},
    {87, 0, ratio_64_27, 90000, {2560, 3008, 3052, 3200}, lines_1080p, positive},
    {88, 0, ratio_64_27, 118800, {2560, 3328, 3372, 3520}, lines_1080p, positive},
    {89, 0, ratio_64_27, 185625, {2560, 3108, 3152, 3300}, lines_1080p, positive},
    {90, 0, ratio_64_27, 198000, {2560, 2808, 2852, 3000}, {1080, 1084, 1089, 1100}, positive},
    {91, 0, ratio_64_27, 371250, {2560, 2778, 2822, 2970}, {1080, 1084, 1089, 1250}, positive},
    {92, 0, ratio_64_27, 495000, {2560, 3108, 3152, 3300}, {1080, 1084, 1089, 1250}, positive},
    {93, 103, ratio_16_9, 297000, {3840, 5116, 5204, 5500}, lines_2160p, positive},
    {94, 104, ratio_16_9, 297000, {3840, 4896, 4984, 5280}, lines_2160p, positive},
    {95, 105, ratio_16_9, 297000, {3840, 4016, 4104, 4400}, lines_2160p, positive},
    {96, 106, ratio_16_9, 594000, {3840, 4896, 4984, 5280}, lines_2160p, positive},
    {97, 107, ratio_16_9, 594000, {3840, 4016, 4104, 4400}, lines_2160p, positive},
    {98, 0, ratio_256_135, 297000, {4096, 5116, 5204, 5500}, lines_2160p, positive},
    {99, 0, ratio_256_135, 297000, {4096, 5064, 5152, 5280}, lines_2160p, positive},
    {100, 0, ratio_256_135, 297000, {4096, 4184, 4272, 4400}, lines_2160p, positive},
    {101, 0, ratio_256_135, 594000, {4096, 5064, 5152, 5280}, lines_2160p, positive},
    {102, 0, ratio_256_135, 594000, {4096, 4184, 4272, 4400}, lines_2160p, positive},
};

// Means something only for a row with a second code. For the others it still yields a shape, and
// the 0 in wider_vic then says that there is no code for it.
PictureAspect wider(PictureAspect aspect)
{
    return aspect == ratio_4_3 ? ratio_16_9 : ratio_64_27;
}

drm_display_mode mode_of(const CeaFormat& format)
{
    const auto [h, h_start, h_end, h_total] = format.horizontal;
    const auto [v, v_start, v_end, v_total] = format.vertical;
    // The values go by position, so they must keep the order of the fields in drm_display_mode.
    // The shape is that of the first code, and the name is left for the caller to set.
    return {format.clock,
            h,
            h_start,
            h_end,
            h_total,
            v,
            v_start,
            v_end,
            v_total,
            format.flags,
            DRM_MODE_TYPE_DRIVER,
            format.aspect};
}

/// A rate that is a multiple of 6 Hz also comes slowed by 1000/1001. The formats of 240 and 480 lines are
/// listed at the slower rate, the others at the faster.
int other_clock(const drm_display_mode& mode)
{
    // The refresh rate is a rounded whole number, so 59.94 Hz counts as 60 and passes. Rates such
    // as 25, 50 and 100 Hz have no slower twin, and their clock comes back unchanged.
    if (drm_mode_vrefresh(mode) % 6 != 0)
        return mode.clock;
    // From the slower rate to the faster: 25175 kHz becomes 25200.
    if (mode.vdisplay == 240 || mode.vdisplay == 480)
        return div_round_closest(mode.clock * 1001, 1000);
    // From the faster rate to the slower: 148500 kHz becomes 148352. The largest clock in the
    // table, 594000, times 1000 still fits in 32 bits.
    return div_round_closest(mode.clock * 1000, 1001);
}

// A vic of 0 means no match. The clock is the exact one of the rate that matched, not the clock of
// the mode that was looked up.
struct Match {
    u8 vic = 0;
    int clock = 0;
};

Match find_format(const drm_display_mode& mode, int tolerance_khz)
{
    for (const CeaFormat& format : cea_formats) {
        drm_display_mode candidate = mode_of(format);
        // A 3D mode has the timing of its flat format, so its 3D flags are copied lest they make
        // the two differ.
        candidate.flags |= mode.flags & DRM_MODE_FLAG_3D_MASK;
        // Both clocks are worked out before the first pass, so overwriting candidate.clock inside
        // the loop does not affect the second.
        for (const int clock : {candidate.clock, other_clock(candidate)}) {
            // With equal clocks, drm_mode_match() judges the rest of the timing, and the tolerance
            // alone judges the clock.
            candidate.clock = mode.clock;
            if (abs_difference(clock, mode.clock) > tolerance_khz || !drm_mode_match(candidate, mode))
                continue;
            // A mode that names no shape gets the first code: 720 by 480 at 27000 kHz is code 2,
            // and becomes 3 only if the mode says 16:9.
            if (mode.picture_aspect_ratio == none || mode.picture_aspect_ratio == format.aspect)
                return {format.vic, clock};
            // Where the row has no second code this returns 0 and ends the search. A mode with the
            // timing of code 5 but a 64:27 shape therefore has no code.
            if (mode.picture_aspect_ratio == wider(format.aspect))
                return {format.wider_vic, clock};
        }
    }
    return {};
}

} // namespace

// Yields 0 for a mode that is not in the table, or not in that shape.
u8 drm_match_cea_mode(const drm_display_mode& mode)
{
    // The slower clocks are no whole number of kHz, and may have been rounded either way.
    return find_format(mode, 1).vic;
}

std::optional<drm_display_mode> drm_display_mode_from_cea_vic(u8 vic)
{
    for (const CeaFormat& format : cea_formats) {
        // Zero has to be ruled out first, since it stands in wider_vic for a missing code and
        // would match the very first row.
        if (vic == 0 || (vic != format.vic && vic != format.wider_vic))
            continue;
        drm_display_mode mode = mode_of(format);
        // mode_of() has filled in the shape of the first code, which is wrong for the second.
        if (vic == format.wider_vic)
            mode.picture_aspect_ratio = wider(format.aspect);
        drm_mode_set_name(mode);
        return mode;
    }
    return std::nullopt;
}

void host::snap_clock_to_cea_mode(drm_display_mode& mode)
{
    // Modes from an EDID's detailed timings have clocks in steps of 10 kHz, so they can be off by
    // up to 5. A 1080p mode at 148350 kHz is 150 away from 148500 but only 2 from 148352, and gets
    // the latter. The tolerance of 1 in drm_match_cea_mode() would miss it until then. A mode
    // without a code keeps its clock.
    if (const Match match = find_format(mode, 5); match.vic)
        mode.clock = match.clock;
}

} // namespace vestrel::kernel
