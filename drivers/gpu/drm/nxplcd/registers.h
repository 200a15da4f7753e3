// The registers of the LCDIF of the i.MX8MP and i.MX93.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::lcdif {

namespace control {
inline constexpr Register reg{0x000}, set{0x004}, clear{0x008};
inline constexpr Field hsync_low{0}, vsync_low{1}, data_enable_low{2}, falling_edge{3}, soft_reset{31};
} // namespace control

namespace display {
inline constexpr Register reg{0x010};
inline constexpr Field on{31};
inline constexpr u32 output_rgb888 = 0, output_rgb565 = 0x1c000000, output_yuv422 = 0x34000000;
} // namespace display

namespace size {
inline constexpr Register of_display{0x014}, of_layer{0x200};
inline constexpr Field height{31, 16}, width{15, 0};
} // namespace size

namespace porches {
inline constexpr Register horizontal{0x018}, vertical{0x01c};
inline constexpr Field back{31, 16}, front{15, 0};
} // namespace porches

namespace sync_width {
inline constexpr Register reg{0x020};
inline constexpr Field vertical{31, 16}, horizontal{15, 0};
} // namespace sync_width

namespace interrupt {
/// A status bit is cleared by writing 1 to it.
inline constexpr Register status{0x024}, enable{0x028};
inline constexpr Field vblank{2};
} // namespace interrupt

/// Two words known only by what scan-out writes to them: the first holds 1 from its start to its stop,
/// the second is set once as it starts.
inline constexpr Register on_while_scanning_out{0x034}, set_as_scan_out_starts{0x238};
inline constexpr RegisterWrite scanout_start[] = {{set_as_scan_out_starts, 0x00aa0154},
                                                  {on_while_scanning_out, 1}};
inline constexpr RegisterWrite scanout_stop[] = {{on_while_scanning_out, 0}};

namespace pitch {
inline constexpr Register reg{0x208};
inline constexpr Field bytes{15, 0};
inline constexpr Bits fixed_part = Field{23, 16}(0x22);
} // namespace pitch

namespace address {
inline constexpr Register low{0x20c}, high{0x210};
inline constexpr Field bits_35_to_32{3, 0};
} // namespace address

namespace layer {
inline constexpr Register reg{0x214};
/// Setting `shadow_load` has the layer's registers latched at the next vblank, which clears it.
inline constexpr Field on{31}, shadow_load{30};
} // namespace layer

namespace conversion {
inline constexpr Register reg{0x21c}, first_coefficient{0x220};
inline constexpr u32 bypass = 1, yuv_to_rgb = 2, rgb_to_yuv = 6;
} // namespace conversion

} // namespace vestrel::kernel::lcdif
