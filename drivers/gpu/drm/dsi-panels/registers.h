// The paged 8-bit registers of the HX8279. Where a register's meaning is not known, the descriptor field
// that it takes is named for its page and address, and so is the register.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::hx8279 {

/// The same on every page. The IC comes out of reset on page 0.
inline constexpr u8 page_select = 0xb0;

namespace voltages {
inline constexpr u8 page = 0;

/// The register counts steps above the minimum.
struct Level {
    u8 reg;
    u32 min_mv;
    u32 step_mv;
};

inline constexpr Level levels[] = {{0xbf, 8700, 300}, {0xc0, 6700, 300}, {0xc2, 4000, 50}, {0xc4, 4000, 50}};
} // namespace voltages

namespace gmux {
inline constexpr u8 page = 1;
inline constexpr u8 first = 0xc0;
} // namespace gmux

namespace analog_gamma {
inline constexpr u8 page = 2;
inline constexpr u8 first = 0xc0;
} // namespace analog_gamma

namespace goa {
inline constexpr u8 page = 3;
inline constexpr u8 ba = 0xba, bc = 0xbc, cb = 0xcb, d2 = 0xd2, d3 = 0xd3, e4 = 0xe4, e5 = 0xe5;
inline constexpr u8 first_map = 0xc2, second_map = 0xdd;

inline constexpr u8 first_lead = 0xc8, second_lead = 0xc9, third_lead = 0xca;
inline constexpr Field lead_time[] = {Field{4, 0}, Field{5, 0}, Field{4, 0}};
inline constexpr Field third_lead_bit6{6}, third_lead_bit7{7};

/// One register for each of CLR1 to CLR4.
inline constexpr u8 first_clr = 0xd4;
inline constexpr Field clr_polarity{7}, clr_start{6, 0};
} // namespace goa

namespace page5 {
inline constexpr u8 page = 5;
inline constexpr u8 b3 = 0xb3, b8 = 0xb8, bc = 0xbc, d6 = 0xd6;
inline constexpr Field b3_hi{7, 5}, b3_bit4{4}, b3_lo{3, 0};
} // namespace page5

namespace page6 {
inline constexpr u8 page = 6;
inline constexpr u8 bc = 0xbc, c7 = 0xc7, d5 = 0xd5;
inline constexpr u8 max_bc = 0x77;
/// Both are set before the others are written, and cleared afterwards.
inline constexpr u8 bracketing_registers[] = {0xb8, 0xc0};
inline constexpr u8 bracketing_value = 0xa5;
} // namespace page6

namespace digital_gamma {
/// A page for each colour.
inline constexpr u8 first_page = 7;
inline constexpr u8 first = 0xb1;
} // namespace digital_gamma

} // namespace vestrel::kernel::hx8279
