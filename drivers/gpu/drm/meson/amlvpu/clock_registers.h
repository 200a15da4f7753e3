// The video clock tree in the HHI block, from the HDMI PLL down to the gates of the encoders.
#pragma once

#include <array>

#include "drivers/gpu/drm/meson/shared_registers.h"

namespace vestrel::kernel::meson {

namespace pll {
inline constexpr Register control{0x320}, fraction{0x324}, gxl_dividers{0x328};
inline constexpr Field gx_reset{28}, g12a_reset{29};
inline constexpr Bits gxbb_run = Field{30, 28}(4);
inline constexpr u32 g12a_start = 0x30000000;
inline constexpr u32 gx_locked = 0x80000000, g12a_locked = 0xc0000000;
/// The three output dividers: in `fraction` on GXBB, in `gxl_dividers` on GXL and GXM, in `control` on G12A.
inline constexpr std::array<Field, 3> gxbb_output_dividers{Field{17, 16}, Field{23, 22}, Field{19, 18}};
inline constexpr std::array<Field, 3> gxl_output_dividers{Field{22, 21}, Field{24, 23}, Field{20, 19}};
inline constexpr std::array<Field, 3> g12a_output_dividers{Field{17, 16}, Field{19, 18}, Field{21, 20}};
} // namespace pll

/// A divider that works by shifting a pattern of bits round.
namespace vid_pll {
inline constexpr Register reg{0x1a0};
inline constexpr Field pattern{14, 0}, load{15}, selector{17, 16}, bypass{18}, enable{19};
} // namespace vid_pll

/// VCLK, which clocks HDMI, and VIID, which clocks composite, are two chains of one design.
namespace chain {
inline constexpr Register vclk_divider{0x164}, viid_divider{0x128};
inline constexpr Field divider{7, 0}, divider_run{17, 16};
/// In vclk_divider, and in viid_divider.
inline constexpr Field encp_tap{27, 24}, enci_tap{31, 28}, dac_tap{31, 28};
inline constexpr u32 first_viid_tap = 8;

inline constexpr Register vclk_control{0x17c}, viid_control{0x12c};
inline constexpr Field reset{15}, input{18, 16}, enable{19};
constexpr Field tap_enable(unsigned tap)
{
    return Field{tap};
}
} // namespace chain

namespace clock_gates {
inline constexpr Register reg{0x194};
inline constexpr Field enci{0}, encp{2}, dac{4}, hdmi_pixel{5};
} // namespace clock_gates

/// In hhi::hdmi_clock_control.
namespace hdmi_clock {
inline constexpr Field divider{6, 0}, enable{8}, input{11, 9}, pixel_tap{19, 16};
}

namespace vsync_gate {
inline constexpr Register reg{0x148};
inline constexpr Field enable{25};
} // namespace vsync_gate

} // namespace vestrel::kernel::meson
