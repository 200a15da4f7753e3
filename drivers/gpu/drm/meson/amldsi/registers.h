// The TOP block, Amlogic's wrapper round the DesignWare DSI controller, in the same window as that.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::meson::dsi_top {

inline constexpr Register software_reset{0x3c0}, clock_control{0x3c4}, colour_control{0x3c8},
    memory_power{0x3f4};
inline constexpr u32 all_resets = 0xf, all_clocks = 0x3, memories_on = 0;
inline constexpr u32 rgb888 = 0x512400, rgb666 = 0x422400;

} // namespace vestrel::kernel::meson::dsi_top
