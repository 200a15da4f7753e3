// The registers of the VPU's three timing encoders and of the video DAC behind the first.
#pragma once

#include <array>

#include "drivers/gpu/drm/meson/shared_registers.h"

namespace vestrel::kernel::meson {

/// The two registers that take the beginning and the end of something, in pixels or in lines.
struct RangeRegisters {
    Register begin;
    Register end;
};

/// Where one field's vertical sync pulse for the HDMI transmitter begins and ends.
struct VsyncRegisters {
    RangeRegisters lines;
    RangeRegisters pixels;
};

namespace vsync_interrupt {
inline constexpr Register enable{0x6db8}, acknowledge{0x6dbc};
inline constexpr u32 from_enci_or_encp = 0x2, from_encl = 0x200;
} // namespace vsync_interrupt

namespace hdmi_format {
inline constexpr Register reg{0x9d0c};
inline constexpr u32 yuv444 = 0, yuv422 = 9, yuv420 = 10;
/// The two values that hdmi_output takes for the order of the components.
inline constexpr u32 yuv444_map = 0x80, subsampled_map = 0;
} // namespace hdmi_format

namespace composite_switch {
inline constexpr Register reg{0x6df8};
inline constexpr u32 on = 0, off = 0xff;
} // namespace composite_switch

namespace video_dac {
/// Each of these is the first of two HHI registers.
inline constexpr Register gx_control{0x2f4}, g12a_control{0x2ec};
inline constexpr u32 gxbb_on = 0x1, gxl_on = 0xf0001, g12a_on = 0x906001, second_word_off = 0x8;
} // namespace video_dac

namespace enci {
inline constexpr Register mode{0x6c00}, ten_bit_setting{0x6d40}, optional_setting{0x6d58};
inline constexpr std::array<Register, 4> settings{{{0x6c28}, {0x6c2c}, {0x6c38}, {0x6c3c}}};
inline constexpr Register setting_before_mode{0x6da0}, setting_after_mode{0x6c1c};
inline constexpr std::array<Register, 4> composite_settings{{{0x6c14}, {0x6c10}, {0x6c0c}, {0x6c18}}};
inline constexpr Register last_composite_setting{0x6c48};
inline constexpr RangeRegisters active_pixels{{0x7064}, {0x7068}};
inline constexpr RangeRegisters top_field{{0x706c}, {0x7070}}, bottom_field{{0x7074}, {0x7078}};

inline constexpr RangeRegisters data_pixels{{0x6c58}, {0x6c5c}}, hsync{{0x7000}, {0x7004}};
inline constexpr RangeRegisters top_data_lines{{0x6c60}, {0x6c64}}, bottom_data_lines{{0x6c68}, {0x6c6c}};
inline constexpr VsyncRegisters top_vsync{{{0x7008}, {0x7010}}, {{0x7018}, {0x7020}}};
inline constexpr VsyncRegisters bottom_vsync{{{0x700c}, {0x7014}}, {{0x701c}, {0x7024}}};

inline constexpr Register status{0x9c70};
inline constexpr u32 field = 0x20000000;
} // namespace enci

namespace encp {
inline constexpr Register first_setting{0x6d88}, mode{0x6e34}, second_mode{0x6e38};
inline constexpr u32 mode_complete = 0x4000;
/// The first is the register that ENCI sets before its mode.
inline constexpr std::array<Register, 5> options{
    {enci::setting_before_mode, {0x6e04}, {0x6e58}, {0x6edc}, {0x6ee0}}};
inline constexpr Register odd_field{0x6ee8};
inline constexpr Field odd_field_lines{7, 4};
inline constexpr std::array<Register, 2> settings{{{0x6e50}, {0x6e54}}};
inline constexpr Register max_pixel{0x6e5c}, max_line{0x6eb8};
inline constexpr std::array<Register, 3> horizontal_pulses{{{0x6e60}, {0x6e64}, {0x6e68}}};
inline constexpr std::array<Register, 4> vertical_pulses{{{0x6e6c}, {0x6e70}, {0x6e74}, {0x6e78}}};
inline constexpr std::array<Register, 4> optional_pulses{{{0x6e7c}, {0x6e80}, {0x6e84}, {0x6e88}}};
inline constexpr RangeRegisters active_pixels{{0x6e90}, {0x6e8c}}, active_lines{{0x6e98}, {0x6ebc}};
inline constexpr RangeRegisters hsync_out{{0x6e9c}, {0x6ea0}}, vsync_out{{0x6ea4}, {0x6ea8}};
inline constexpr RangeRegisters vsync_out_lines{{0x6eac}, {0x6eb0}};
inline constexpr std::array<Register, 2> last_options{{{0x6ec0}, {0x6ec4}}};

inline constexpr RangeRegisters data_pixels{{0x70e8}, {0x70ec}}, hsync{{0x70c0}, {0x70c4}};
inline constexpr RangeRegisters even_data_lines{{0x70f0}, {0x70f4}}, odd_data_lines{{0x70f8}, {0x70fc}};
inline constexpr VsyncRegisters even_vsync{{{0x70c8}, {0x70d0}}, {{0x70d8}, {0x70e0}}};
inline constexpr VsyncRegisters odd_vsync{{{0x70cc}, {0x70d4}}, {{0x70dc}, {0x70e4}}};
} // namespace encp

namespace encl {
inline constexpr Register enable{0x7280}, max_pixel{0x72c0}, max_line{0x72ec};
inline constexpr RangeRegisters active_pixels{{0x72c8}, {0x72c4}}, active_lines{{0x72d0}, {0x72cc}};
/// The first of four words: first and last pixel, first and last line.
inline constexpr Register vsync_window{0x72dc};
inline constexpr RangeRegisters hsync{{0x72d4}, {0x72d8}};
} // namespace encl

/// The signals that ENCL hands to the DSI host, each given as a window of four words like those above.
namespace lcd_timing {
inline constexpr Register data_window{0x5060}, second_data_window{0x50bc};
inline constexpr Register hsync_window{0x5040}, vsync_window{0x509c};
inline constexpr Register plain_data_window{0x5144}, plain_hsync_window{0x5154}, plain_vsync_window{0x5164};
} // namespace lcd_timing

namespace gamma {
inline constexpr Register control{0x5000}, data{0x5004}, address{0x5008};
inline constexpr Field enable{0}, write_ready{4}, address_ready{5};
inline constexpr std::array<u32, 3> channels{0x400, 0x200, 0x100};
inline constexpr u32 auto_increment = 0x800, end_of_table = 0x823;
} // namespace gamma

} // namespace vestrel::kernel::meson
