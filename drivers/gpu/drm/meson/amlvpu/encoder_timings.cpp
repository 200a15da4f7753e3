// The encoders' records for the television standards and for the CEA-861 modes that HDMI offers.
#include "drivers/gpu/drm/meson/amlvpu/encoder_timings.h"

namespace vestrel::kernel::meson {
namespace {

// Holds constant timing records and finds the one that belongs to a CEA-861 mode number. Several
// records are built at compile time by copying a base record and replacing what differs, so a
// change to a base also reaches its copies. find_vic_timing searches the table of mode numbers, in
// which each entry points to either an ENCI or an ENCP record; the two composite records are
// reached by name instead. A member that a record leaves out is zero, or absent if it is an
// OptionalWord.
constexpr OptionalWord absent;

// End minus begin gives the size here: 0x683 - 0xe3 is 1440, which is 720 pixels counted twice,
// and 0x102 - 0x12 is the 240 lines of one field. The bottom field lies one line after the top
// one.
constexpr EnciTiming meson_hdmi_enci_mode_480i{
    .settings = {0x5, 0x81, 0x3, 0x104},
    .ten_bit_setting = 0xb,
    .setting_before_mode = 0xf0,
    .mode = 0x8,
    .setting_after_mode = 0x20,
    .active_pixels = {0xe3, 0x683},
    .top_field = {0x12, 0x102},
    .bottom_field = {0x13, 0x103},
};

constexpr EnciTiming meson_hdmi_enci_mode_576i{
    .settings = {0x3, 0x81, 0x3, 0x104},
    .ten_bit_setting = 0x7,
    .setting_before_mode = 0xff,
    .mode = 0x13,
    .setting_after_mode = 0x28,
    .optional_setting = 0x333,
    .active_pixels = {0xfb, 0x69b},
    .top_field = {0x16, 0x136},
    .bottom_field = {0x17, 0x137},
};

// The maxima are one less than the totals: 0x6b3 stands for 1716 positions, twice the 858 of a
// 480p line, and 0x20c for 525 lines. active_lines includes its end, as 0x209 - 0x2a + 1 is 480.
// In options a 0 is written to its register while absent skips it, so the place of each entry
// matters.
constexpr EncpTiming meson_hdmi_encp_mode_480p{
    .first_setting = 0x21,
    .mode = 0x4000,
    .second_mode = 0x9,
    .options = {0, 0x7, absent, absent, 0x2052},
    .settings = {0xf4, 0x65e},
    .max_pixel = 0x6b3,
    .horizontal_pulses = {0x22, 0xa0, 0x58},
    .vertical_pulses = {0, 0x635, 0, 0x5},
    .active_pixels = {0xf9, 0x699},
    .active_lines = {0x2a, 0x209},
    .hsync_out = {0x3, 0x5},
    .vsync_out = {0x3, 0x5},
    .last_options = {0x8, 0x1d8},
    .max_line = 0x20c,
};

constexpr EncpTiming meson_hdmi_encp_mode_576p{
    .first_setting = 0x21,
    .mode = 0x4000,
    .second_mode = 0x9,
    .options = {0, 0x7, absent, absent, 0x52},
    .settings = {0xeb, 0x68a},
    .max_pixel = 0x6bf,
    .horizontal_pulses = {0, 0x80, 0x58},
    .vertical_pulses = {0, 0x63f, 0, 0x4},
    .active_pixels = {0xeb, 0x68a},
    .active_lines = {0x2c, 0x26b},
    .hsync_out = {0x80, 0},
    .vsync_out = {0, 0x5},
    .last_options = {0x8, 0x1d8},
    .max_line = 0x270,
};

// The 1280 pixels are counted twice, with the end included: 0xc87 - 0x288 + 1 is 2560. No options
// are given, so all five of those registers are left alone.
constexpr EncpTiming meson_hdmi_encp_mode_720p60{
    .first_setting = 0x2029,
    .mode = 0x4040,
    .second_mode = 0x19,
    .settings = {0x288, 0xc87},
    .max_pixel = 0xce3,
    .horizontal_pulses = {0x50, 0xf0, 0x50},
    .vertical_pulses = {0x2b0, 0xcb0, 0x4, 0x8},
    .active_pixels = {0x288, 0xc87},
    .active_lines = {0x1d, 0x2ec},
    .hsync_out = {0x100, 0xa8},
    .vsync_out = {0xa8, 0x100},
    .vsync_out_end_line = 0x5,
    .max_line = 0x2ed,
};

constexpr EncpTiming meson_hdmi_encp_mode_720p50 = [] {
    EncpTiming timing = meson_hdmi_encp_mode_720p60;
    timing.first_setting = 0x202d;
    // The copied record has only absent options; the 0 in third place is a word to write, not a
    // gap.
    timing.options = {0x100, 0x407, 0, absent, absent};
    // A line has 3960 positions against 3300 at 60 Hz. With 750 lines in both modes, the longer
    // line alone lowers the rate to 50 Hz at the same clock.
    timing.max_pixel = 0xf77;
    timing.hsync_out = {0x80, 0xd0};
    timing.vsync_out = {0x80, 0x80};
    return timing;
}();

// active_lines covers one field, 0x22f - 0x14 + 1 = 540 lines, while max_line covers the whole
// frame of 1125 lines.
constexpr EncpTiming meson_hdmi_encp_mode_1080i60{
    .first_setting = 0x2029,
    .mode = 0x5ffc,
    .second_mode = 0x19,
    .options = {0x100, 0x207, absent, absent, absent},
    .odd_field = 0x11,
    .settings = {0x204, 0x1103},
    .max_pixel = 0x112f,
    .horizontal_pulses = {0x58, 0x108, 0x58},
    .vertical_pulses = {0x1b8, 0x898, 0, 0x4},
    .optional_pulses = {0x8f0, 0x9a0, 0, 0x4},
    .active_pixels = {0x204, 0x1103},
    .active_lines = {0x14, 0x22f},
    .hsync_out = {0x108, 0xb0},
    .vsync_out = {0x58, 0x58},
    .vsync_out_end_line = 0x5,
    .max_line = 0x464,
};

constexpr EncpTiming meson_hdmi_encp_mode_1080i50 = [] {
    EncpTiming timing = meson_hdmi_encp_mode_1080i60;
    timing.first_setting = 0x202d;
    timing.options = {0x100, 0x7, absent, absent, absent};
    // Both positions move by 10, as do those of active_pixels below, so the width stays at 3840,
    // which is 1920 counted twice.
    timing.settings = {0x20e, 0x110d};
    timing.max_pixel = 0x149f;
    timing.active_pixels = {0x20e, 0x110d};
    timing.hsync_out = {0x8e, 0xe6};
    timing.vsync_out = {0x8e, 0x8e};
    return timing;
}();

// Pixels are counted once in this record: 0x88e - 0x10f + 1 is 1920. The first two optional pulses
// are absent, so just the last two reach their registers.
constexpr EncpTiming meson_hdmi_encp_mode_1080p50{
    .first_setting = 0xd,
    .mode = 0x4040,
    .second_mode = 0x18,
    .options = {0x100, 0x7, 0, 0x2, absent},
    .settings = {0x10f, 0x88e},
    .max_pixel = 0xa4f,
    .horizontal_pulses = {0x2c, 0x84, 0x2c},
    .vertical_pulses = {0xdc, 0x85c, 0, 0x4},
    .optional_pulses = {absent, absent, 0, 0x4},
    .active_pixels = {0x10f, 0x88e},
    .active_lines = {0x29, 0x460},
    .hsync_out = {0x4f, 0x7b},
    .vsync_out = {0x4f, 0x4f},
    .vsync_out_end_line = 0x5,
    .max_line = 0x464,
};

constexpr EncpTiming meson_hdmi_encp_mode_1080p24 = [] {
    EncpTiming timing = meson_hdmi_encp_mode_1080p50;
    timing.options = {0x100, 0x7, 0, 0x2, 0x1052};
    // The line grows from 2640 to 2750 positions; 2750 x 1125 x 24 makes a clock of 74.25 MHz.
    timing.max_pixel = 0xabd;
    return timing;
}();

constexpr EncpTiming meson_hdmi_encp_mode_1080p60{
    .first_setting = 0x1,
    .mode = 0x4040,
    .second_mode = 0x18,
    .options = {0x100, absent, absent, absent, 0x1052},
    .settings = {0x8c, 0x80c},
    .max_pixel = 0x897,
    .horizontal_pulses = {0x86c, 0x2c, 0x2c},
    .vertical_pulses = {0x8c, 0x80b, 0, 0x4},
    .active_pixels = {0x94, 0x813},
    .active_lines = {0x29, 0x460},
    .hsync_out = {0x2c, 0x86c},
    .vsync_out = {0x834, 0x874},
    .vsync_out_end_line = 0x5,
    .max_line = 0x464,
};

// Both rates use 2200 positions by 1125 lines, so half the clock gives half the rate.
constexpr EncpTiming meson_hdmi_encp_mode_1080p30 = meson_hdmi_encp_mode_1080p60;

constexpr EncpTiming meson_hdmi_encp_mode_2160p30{
    .first_setting = 0x1,
    .mode = 0x4040,
    .second_mode = 0x8,
    .options = {absent, absent, absent, absent, 0x1000},
    .settings = {0x8c, 0xf8c},
    .max_pixel = 0x112f,
    .horizontal_pulses = {0xfec, 0x2c, 0x2c},
    .vertical_pulses = {0x8c, 0xf8b, 0, 0x4},
    .active_pixels = {0x94, 0xf93},
    .active_lines = {0x59, 0x8c8},
    .hsync_out = {0x2c, 0xfec},
    .vsync_out = {0xfb4, 0xff4},
    .vsync_out_begin_line = 0x33,
    .vsync_out_end_line = 0x35,
    .max_line = 0x8c9,
};

constexpr EncpTiming meson_hdmi_encp_mode_2160p25 = [] {
    EncpTiming timing = meson_hdmi_encp_mode_2160p30;
    timing.max_pixel = 0x149f;
    return timing;
}();

constexpr EncpTiming meson_hdmi_encp_mode_2160p24 = [] {
    EncpTiming timing = meson_hdmi_encp_mode_2160p30;
    // The product of line length and rate stays the same across the three 2160p records: 4400 x
    // 30, 5280 x 25 and 5500 x 24 are all 132000.
    timing.max_pixel = 0x157b;
    return timing;
}();

/// 33, 96 and 97 have the pixel timing of another rate, from which only their clock differs.
constexpr VicTiming meson_hdmi_venc_vic_modes[] = {
    {.vic = 6, .enci = &meson_hdmi_enci_mode_480i},     {.vic = 7, .enci = &meson_hdmi_enci_mode_480i},
    {.vic = 21, .enci = &meson_hdmi_enci_mode_576i},    {.vic = 22, .enci = &meson_hdmi_enci_mode_576i},
    {.vic = 2, .encp = &meson_hdmi_encp_mode_480p},     {.vic = 3, .encp = &meson_hdmi_encp_mode_480p},
    {.vic = 17, .encp = &meson_hdmi_encp_mode_576p},    {.vic = 18, .encp = &meson_hdmi_encp_mode_576p},
    {.vic = 4, .encp = &meson_hdmi_encp_mode_720p60},   {.vic = 19, .encp = &meson_hdmi_encp_mode_720p50},
    {.vic = 5, .encp = &meson_hdmi_encp_mode_1080i60},  {.vic = 20, .encp = &meson_hdmi_encp_mode_1080i50},
    {.vic = 32, .encp = &meson_hdmi_encp_mode_1080p24}, {.vic = 33, .encp = &meson_hdmi_encp_mode_1080p50},
    {.vic = 34, .encp = &meson_hdmi_encp_mode_1080p30}, {.vic = 31, .encp = &meson_hdmi_encp_mode_1080p50},
    {.vic = 16, .encp = &meson_hdmi_encp_mode_1080p60}, {.vic = 93, .encp = &meson_hdmi_encp_mode_2160p24},
    {.vic = 94, .encp = &meson_hdmi_encp_mode_2160p25}, {.vic = 95, .encp = &meson_hdmi_encp_mode_2160p30},
    {.vic = 96, .encp = &meson_hdmi_encp_mode_2160p25}, {.vic = 97, .encp = &meson_hdmi_encp_mode_2160p30},
};

} // namespace

// Stands outside the unnamed namespace because the header declares it extern, which also gives
// this constant external linkage.
constexpr EnciTiming meson_cvbs_enci_pal = [] {
    EnciTiming timing = meson_hdmi_enci_mode_576i;
    timing.tag = EncoderMode::pal;
    // Replaces the 0x333 that the copy brings along from the HDMI record.
    timing.optional_setting = 0x343;
    timing.composite_settings = {0x9, 0, 0, 0};
    timing.last_composite_setting = 0x8080;
    return timing;
}();

constexpr EnciTiming meson_cvbs_enci_ntsc = [] {
    EnciTiming timing = meson_hdmi_enci_mode_480i;
    timing.tag = EncoderMode::ntsc;
    // The 480i record leaves this word at 0, which means "leave the register alone" for HDMI, so
    // the composite record has to supply one.
    timing.optional_setting = 0x333;
    timing.composite_settings = {0x12, 0x3, 0, 0};
    timing.last_composite_setting = 0x9c00;
    return timing;
}();

// The table is not sorted by number, hence the linear search. The result points into constant data
// that lives as long as the program, so the caller must not free it.
const VicTiming* find_vic_timing(int vic)
{
    for (const VicTiming& entry : meson_hdmi_venc_vic_modes) {
        if (entry.vic == vic)
            return &entry;
    }
    return nullptr;
}

} // namespace vestrel::kernel::meson
