// The registers of the TCON TOP.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::sun4i {

namespace port_select {
inline constexpr Register reg{0x1c};
inline constexpr Field of_mixer[] = {{1, 0}, {5, 4}};
} // namespace port_select

namespace gates {
inline constexpr Register reg{0x20};
inline constexpr Field dsi{16}, tcon_tv0{20}, tcon_tv1{24};
/// The port that feeds HDMI, less one.
inline constexpr Field hdmi_source{29, 28};
} // namespace gates

} // namespace vestrel::kernel::sun4i
