// The records from which the interlaced encoder ENCI and the progressive encoder ENCP are programmed.
// Each member goes to the register of the same name in encoder_registers.h.
#pragma once

#include <array>
#include <optional>

#include "drivers/gpu/drm/meson/amlvpu_priv.h"

namespace vestrel::kernel::meson {

struct Range {
    u32 begin;
    u32 end;
};

struct EnciTiming {
    /// None in the records for HDMI.
    EncoderMode tag;
    std::array<u32, 4> settings;
    u32 ten_bit_setting;
    u32 setting_before_mode;
    u32 mode;
    u32 setting_after_mode;
    /// For HDMI, 0 leaves the register alone.
    u32 optional_setting;
    Range active_pixels;
    Range top_field;
    Range bottom_field;
    std::array<u32, 4> composite_settings;
    u32 last_composite_setting;
};
static_assert(sizeof(EnciTiming) == 21 * sizeof(u32));

/// A word that is absent leaves its register alone.
using OptionalWord = std::optional<u32>;

struct EncpTiming {
    u32 first_setting;
    u32 mode;
    u32 second_mode;
    std::array<OptionalWord, 5> options;
    OptionalWord odd_field;
    std::array<u32, 2> settings;
    u32 max_pixel;
    std::array<u32, 3> horizontal_pulses;
    std::array<u32, 4> vertical_pulses;
    std::array<OptionalWord, 4> optional_pulses;
    Range active_pixels;
    Range active_lines;
    Range hsync_out;
    Range vsync_out;
    u32 vsync_out_begin_line;
    OptionalWord vsync_out_end_line;
    std::array<OptionalWord, 2> last_options;
    u32 max_line;
};
static_assert(sizeof(EncpTiming) == 49 * sizeof(u32));

extern const EnciTiming meson_cvbs_enci_pal;
extern const EnciTiming meson_cvbs_enci_ntsc;

/// A CEA-861 mode and its record, which is for one encoder or the other.
struct VicTiming {
    int vic;
    const EnciTiming* enci = nullptr;
    const EncpTiming* encp = nullptr;
};

/// Null for a mode without a record.
const VicTiming* find_vic_timing(int vic);

} // namespace vestrel::kernel::meson
