// The registers of the HDMI PHY. The transmitter's own belong to its library.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::sun4i {

inline constexpr u32 last_phy_register = 0x3c;

namespace phy_control {
inline constexpr Register reg{0x00};
inline constexpr Field enable{0}, i2c_address{23, 16};
inline constexpr Field sync_polarity{15, 8}, negative_hsync{8}, negative_vsync{9};
} // namespace phy_control

/// A83T and H6.
namespace phy_power {
inline constexpr Register reg{0x04};
inline constexpr Field enable{31}, h6_set_up{31, 16};
} // namespace phy_power

/// On the A83T and the H3 family this comes before any other access.
inline constexpr RegisterWrite phy_unlock[] = {{0x10, 0x54524545}, {0x14, 0x42494e47}};

// The rest is the H3 family's.

namespace analog {
inline constexpr Register first{0x20}, second{0x24}, third{0x28};
/// Of the first register: cleared for as long as the PLL is being retuned.
inline constexpr Field off_while_tuning{15, 12};
/// The first register between two modes.
inline constexpr u32 standby = 7;
} // namespace analog

namespace pll_control {
inline constexpr Register reg{0x2c};
inline constexpr Field set_with_lock_value{31, 30}, parent{26}, start{25}, lock_value{5, 0};
} // namespace pll_control

namespace pll_divider {
inline constexpr Register reg{0x30};
/// The divider is held less one.
inline constexpr Field tuning{31, 4}, divider{3, 0};
} // namespace pll_divider

inline constexpr RegisterWrite pll_prepare_start[] = {{0x34, 1}};

namespace phy_status {
inline constexpr Register reg{0x38};
inline constexpr Field lock_value{16, 11}, calibrated{7}, calibration{5, 2};
} // namespace phy_status

inline constexpr RegisterWrite phy_finish_init[] = {{0x3c, 0}};

} // namespace vestrel::kernel::sun4i
