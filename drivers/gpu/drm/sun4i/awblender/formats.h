// The pixel formats that the channels take, and their codes.
#pragma once

#include "platform/include/drm/formats.h"

namespace vestrel::kernel::sun4i {

// Maps DRM pixel formats to the codes that the overlay attribute word takes, and lists the formats
// that each kind of channel offers. The lists go to plane creation; the table is searched when a
// state is checked and again when it is programmed. Codes repeat, between RGB and YUV and between
// alpha and padded twins, so a code cannot be turned back into a format. The assertions tie lists
// and table together at build time.
struct FormatCode {
    u32 format;
    // Goes into the five-bit format field of the attribute, bits 12 to 8, so it must stay below
    // 32.
    u32 code;
};

/// The three-plane YVU formats have the codes of their YUV twins; the colour conversion swaps them back.
inline constexpr FormatCode de2_formats[] = {
    {fourcc("AR24"), 0},  {fourcc("AB24"), 1},  {fourcc("RA24"), 2},  {fourcc("BA24"), 3},
    {fourcc("XR24"), 4},  {fourcc("XB24"), 5},  {fourcc("RX24"), 6},  {fourcc("BX24"), 7},
    {fourcc("RG24"), 8},  {fourcc("BG24"), 9},  {fourcc("RG16"), 10}, {fourcc("BG16"), 11},
    {fourcc("AR12"), 12}, {fourcc("XR12"), 12}, {fourcc("AB12"), 13}, {fourcc("XB12"), 13},
    {fourcc("RA12"), 14}, {fourcc("RX12"), 14}, {fourcc("BA12"), 15}, {fourcc("BX12"), 15},
    {fourcc("AR15"), 16}, {fourcc("XR15"), 16}, {fourcc("AB15"), 17}, {fourcc("XB15"), 17},
    {fourcc("RA15"), 18}, {fourcc("RX15"), 18}, {fourcc("BA15"), 19}, {fourcc("BX15"), 19},
    {fourcc("AR30"), 20}, {fourcc("AB30"), 21}, {fourcc("RA30"), 22}, {fourcc("BA30"), 23},
    {fourcc("UYVY"), 1},  {fourcc("VYUY"), 3},  {fourcc("YUYV"), 0},  {fourcc("YVYU"), 2},
    {fourcc("NV16"), 4},  {fourcc("NV61"), 5},  {fourcc("NV12"), 8},  {fourcc("NV21"), 9},
    {fourcc("YU16"), 6},  {fourcc("YU12"), 10}, {fourcc("YU11"), 14}, {fourcc("YV16"), 6},
    {fourcc("YV12"), 10}, {fourcc("YV11"), 14}, {fourcc("P010"), 16}, {fourcc("P210"), 18},
};

// RGB only, since the atomic check refuses YUV on a UI channel.
inline constexpr u32 sun8i_ui_layer_formats[] = {
    fourcc("AB15"), fourcc("AB12"), fourcc("AB24"), fourcc("AR15"), fourcc("AR12"),
    fourcc("AR24"), fourcc("BG16"), fourcc("BG24"), fourcc("BA15"), fourcc("BA12"),
    fourcc("BA24"), fourcc("BX24"), fourcc("RG16"), fourcc("RG24"), fourcc("RA12"),
    fourcc("RA15"), fourcc("RA24"), fourcc("RX24"), fourcc("XB24"), fourcc("XR24"),
};

// For DE2, whose VI planes offer no format with alpha in its pixels: XR12 is here but AR12 is not,
// though both have code 12.
inline constexpr u32 sun8i_vi_layer_formats[] = {
    fourcc("BG16"), fourcc("BG24"), fourcc("BX12"), fourcc("BX15"), fourcc("BX24"), fourcc("RG16"),
    fourcc("RG24"), fourcc("RX12"), fourcc("RX15"), fourcc("RX24"), fourcc("XB15"), fourcc("XB12"),
    fourcc("XB24"), fourcc("XR15"), fourcc("XR12"), fourcc("XR24"), fourcc("NV16"), fourcc("NV12"),
    fourcc("NV21"), fourcc("NV61"), fourcc("UYVY"), fourcc("VYUY"), fourcc("YUYV"), fourcc("YVYU"),
    fourcc("YU11"), fourcc("YU12"), fourcc("YU16"), fourcc("YV11"), fourcc("YV12"), fourcc("YV16"),
};

// For DE3 and DE3.3. It adds formats with alpha, P010 and P210, and leaves out the padded 12- and
// 15-bit ones such as XR12.
inline constexpr u32 sun8i_vi_layer_de3_formats[] = {
    fourcc("AB15"), fourcc("AB30"), fourcc("AB12"), fourcc("AB24"), fourcc("AR15"), fourcc("AR30"),
    fourcc("AR12"), fourcc("AR24"), fourcc("BG16"), fourcc("BG24"), fourcc("BA30"), fourcc("BA15"),
    fourcc("BA12"), fourcc("BA24"), fourcc("BX24"), fourcc("RG16"), fourcc("RG24"), fourcc("RA30"),
    fourcc("RA12"), fourcc("RA15"), fourcc("RA24"), fourcc("RX24"), fourcc("XB24"), fourcc("XR24"),
    fourcc("NV16"), fourcc("NV12"), fourcc("NV21"), fourcc("NV61"), fourcc("P010"), fourcc("P210"),
    fourcc("UYVY"), fourcc("VYUY"), fourcc("YUYV"), fourcc("YVYU"), fourcc("YU11"), fourcc("YU12"),
    fourcc("YU16"), fourcc("YV11"), fourcc("YV12"), fourcc("YV16"),
};

// Without a row, the plane would advertise a format that every atomic check then rejects.
static_assert(each_has_a_row(sun8i_ui_layer_formats, de2_formats, &FormatCode::format),
              "a UI layer offers a format that has no code");
static_assert(each_has_a_row(sun8i_vi_layer_formats, de2_formats, &FormatCode::format),
              "a DE2 VI layer offers a format that has no code");
static_assert(each_has_a_row(sun8i_vi_layer_de3_formats, de2_formats, &FormatCode::format),
              "a DE3 VI layer offers a format that has no code");

// The update code writes only a pitch and an address for each buffer, and nothing about tiling, so
// linear is all that is offered.
inline constexpr u64 layer_modifiers[] = {DRM_FORMAT_MOD_LINEAR};

} // namespace vestrel::kernel::sun4i
