// The YUV-to-RGB matrices, by range (limited, full) and encoding (BT.601, BT.709, BT.2020).
#pragma once

#include <array>

#include "base/types.h"

namespace vestrel::kernel::sun4i {

/// How one colour is made, in two's complement.
struct CscRow {
    // The gain of luma, equal in all three rows of a matrix. Limited range stretches it: 0x4a8 /
    // 0x400 is about 1.164, while full range has exactly 1.0. write_matrix sends the members in
    // the order declared here.
    u32 y;
    // Zero in the red row. In green it is negative: 0xfffffe6f is -401, or about -0.39 at DE2
    // scale.
    u32 cb;
    // Zero in the blue row. For formats with Cr first, write_matrix exchanges this with cb.
    u32 cr;
    // In yuv2rgb this takes up the offsets of the inputs, at the coefficients' scale. Limited
    // BT.601 red has -228271, about -222.9, which cancels 16 * 1.164 + 128 * 1.596. In yuv2rgb_de3
    // it depends on range and row but not on the encoding, so one table's constants can't be had
    // by rescaling the other's.
    u32 constant;
};

/// Red, green and blue.
using CscMatrix = std::array<CscRow, 3>;

/// DE2 and DE3.3, where 0x400 is 1.0.
inline constexpr CscMatrix yuv2rgb[2][2] = {
    {
        // BT.601
        {{{0x000004a8, 0x00000000, 0x00000662, 0xfffc8451},
          {0x000004a8, 0xfffffe6f, 0xfffffcc0, 0x00021e4d},
          {0x000004a8, 0x00000811, 0x00000000, 0xfffbaca9}}},
        // BT.709
        {{{0x000004a8, 0x00000000, 0x0000072b, 0xfffc1f99},
          {0x000004a8, 0xffffff26, 0xfffffddf, 0x00013383},
          {0x000004a8, 0x00000873, 0x00000000, 0xfffb7bef}}},
    },
    {
        // BT.601
        {{{0x00000400, 0x00000000, 0x0000059b, 0xfffd322e},
          {0x00000400, 0xfffffea0, 0xfffffd25, 0x00021dd5},
          {0x00000400, 0x00000716, 0x00000000, 0xfffc74bd}}},
        // BT.709
        {{{0x00000400, 0x00000000, 0x0000064c, 0xfffcd9b4},
          {0x00000400, 0xffffff41, 0xfffffe21, 0x00014f96},
          {0x00000400, 0x0000076c, 0x00000000, 0xfffc49ef}}},
    },
};

/// DE3, where 0x20000 is 1.0.
inline constexpr CscMatrix yuv2rgb_de3[2][3] = {
    {
        // BT.601
        {{{0x0002542a, 0x00000000, 0x0003312a, 0xffc00000},
          {0x0002542a, 0xffff376b, 0xfffe5fc3, 0xfe000000},
          {0x0002542a, 0x000408d2, 0x00000000, 0xfe000000}}},
        // BT.709
        {{{0x0002542a, 0x00000000, 0x000395e2, 0xffc00000},
          {0x0002542a, 0xffff92d2, 0xfffeef27, 0xfe000000},
          {0x0002542a, 0x0004398c, 0x00000000, 0xfe000000}}},
        // BT.2020
        {{{0x0002542a, 0x00000000, 0x00035b7b, 0xffc00000},
          {0x0002542a, 0xffffa017, 0xfffeb2fc, 0xfe000000},
          {0x0002542a, 0x00044896, 0x00000000, 0xfe000000}}},
    },
    {
        // BT.601
        {{{0x00020000, 0x00000000, 0x0002cdd2, 0x00000000},
          {0x00020000, 0xffff4fce, 0xfffe925d, 0xfe000000},
          {0x00020000, 0x00038b43, 0x00000000, 0xfe000000}}},
        // BT.709
        {{{0x00020000, 0x00000000, 0x0003264c, 0x00000000},
          {0x00020000, 0xffffa018, 0xffff1053, 0xfe000000},
          {0x00020000, 0x0003b611, 0x00000000, 0xfe000000}}},
        // BT.2020
        {{{0x00020000, 0x00000000, 0x0002f2fe, 0x00000000},
          {0x00020000, 0xffffabc0, 0xfffedb78, 0xfe000000},
          {0x00020000, 0x0003c346, 0x00000000, 0xfe000000}}},
    },
};

} // namespace vestrel::kernel::sun4i
