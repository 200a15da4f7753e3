// All that is particular to one panel built on the HX8279. A setting of 0 is mostly one that is left alone.
#pragma once

#include <array>
#include <span>

#include "platform/include/drm/modes.h"
#include "platform/include/mipi_dsi.h"

namespace vestrel::kernel::hx8279 {

struct hx8279_panel_mode {
    drm_display_mode mode;
    u8 bpc;
    bool video_mode;
};

/// One colour's curve of ten-bit points, as the registers take it: the low bytes, and then the top two
/// bits of four points a byte, the first point's uppermost.
struct DigitalGamma {
    static constexpr size_t points = 24;

    constexpr u32 point(size_t index) const
    {
        const u32 top_bits = bytes[points + index / 4] >> (6 - 2 * (index % 4)) & 3;
        return top_bits << 8 | bytes[index];
    }

    std::array<u8, points + points / 4> bytes;
};

inline constexpr int not_set = -1;

struct hx8279_panel_desc {
    /// For the device on the second link.
    mipi_dsi_device_info info;
    /// The first also gives the depth, the size and the kind of link.
    std::span<const hx8279_panel_mode> modes;
    u8 lanes;

    std::array<u32, 4> volt_mv;
    const std::array<u8, 40>* gmux;
    const std::array<u8, 34>* ana_gamma;

    u8 p3_ba;
    std::array<u8, 6> p3_c2;
    std::array<u8, 6> p3_dd;
    std::array<u8, 3> goa_lead;
    u8 p3_cb;
    u8 p3_bc;
    bool p3_ca_bit7;
    u8 p3_d2;
    u8 p3_d3;
    /// An output is programmed only if it has both.
    std::array<i8, 4> clr_polarity;
    std::array<i32, 4> clr_start;
    u8 p3_e4;
    u8 p3_e5;

    u8 p5_b3_lo;
    bool p5_b3_bit4;
    u8 p5_b3_hi;
    u8 p5_b8;
    u8 p5_bc;
    u8 p5_d6;

    u8 p6_bc;
    u8 p6_c7;
    u8 p6_d5;

    const std::array<DigitalGamma, 3>* dig_gamma;
};

extern const hx8279_panel_desc aoly_sl101pm1794fog_v15;
extern const hx8279_panel_desc startek_kd070fhfid078;

} // namespace vestrel::kernel::hx8279
