// The registers of the mixer. Those of the blender, a channel, a scaler or a colour converter count from
// the base of that block, which depends on the generation.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::sun4i {

/// The layout of every size register.
constexpr u32 size_word(u32 width, u32 height)
{
    return (height - 1) << 16 | (width - 1);
}

namespace global {
inline constexpr Register control{0x00};
inline constexpr Field enable{0};
/// DE2 and DE3. Writing 1 latches the shadowed settings at the next frame start.
inline constexpr Register apply{0x08};
inline constexpr Register size{0x0c};
inline constexpr Register de33_size{0x08};
inline constexpr Register de33_start_up{0x0c};
} // namespace global

namespace blender {
inline constexpr u32 de2_base = 0x1000, de3_base = 0x800, de33_base = 0x1000;

inline constexpr Register pipe_control{0x00};
inline constexpr Field always_set{0}, enabled_pipes{12, 8};
inline constexpr Register pipe0_fill_colour{0x04};

inline constexpr u32 pipe_stride = 0x10;
inline constexpr Register pipe_size{0x08};
inline constexpr Register pipe_position{0x0c};
inline constexpr Field x{15, 0}, y{31, 16};

inline constexpr Register route{0x80};
constexpr Field layer_of_pipe(u32 pipe)
{
    return {4 * pipe + 3, 4 * pipe};
}

inline constexpr Register background_colour{0x88};
inline constexpr Register output_size{0x8c};
/// One word for each pipe.
inline constexpr Register blend_modes{0x90};
inline constexpr Register output_control{0xfc};
inline constexpr Field interlaced{1};
} // namespace blender

/// Where channel n begins; the VI channels come first.
namespace channel {
constexpr u32 de2_base(u32 n)
{
    return 0x2000 + 0x1000 * n;
}
constexpr u32 de3_base(u32 n)
{
    return 0x1000 + 0x800 * n;
}
constexpr u32 de33_base(u32 n)
{
    return 0x1000 + 0x20000 * n;
}
} // namespace channel

/// What the first overlay of either kind of channel has.
namespace overlay {
inline constexpr Register attribute{0x00};
inline constexpr Field enable{0}, translucent{2}, format{12, 8}, rgb{15}, alpha{31, 24};
inline constexpr Register size{0x04};
/// One word for each buffer plane.
inline constexpr Register pitches{0x0c};
} // namespace overlay

namespace ui_channel {
inline constexpr Register address{0x10};
inline constexpr Register size{0x88};
} // namespace ui_channel

namespace vi_channel {
/// One word for each buffer plane.
inline constexpr Register addresses{0x18};
inline constexpr Register size{0xe8};
inline constexpr Register coarse_luma_horizontal{0xf0}, coarse_chroma_horizontal{0xf4};
inline constexpr Register coarse_luma_vertical{0xf8}, coarse_chroma_vertical{0xfc};
inline constexpr Field coarse_from{15, 0}, coarse_to{31, 16};
} // namespace vi_channel

/// Where most DE2 mixers keep the alpha of their VI plane.
namespace fcc_alpha {
inline constexpr Register reg{0xaa090};
inline constexpr Field alpha{31, 24};
} // namespace fcc_alpha

namespace scaler {
/// Where the scaler of channel n begins. DE3 places both kinds alike; elsewhere the UI scalers follow the
/// VI ones.
constexpr u32 de2_vi_base(u32 n)
{
    return (n + 1) << 17;
}
constexpr u32 de3_base(u32 n)
{
    return (n + 4) << 15;
}
constexpr u32 de33_vi_base(u32 n)
{
    return n << 17 | 0x4000;
}
constexpr u32 ui_base(u32 n, u32 vi_scaler_count)
{
    return (n + vi_scaler_count + 2) << 16;
}

inline constexpr Register control{0x00};
inline constexpr u32 enabled = 0x11;
inline constexpr Register output_size{0x40};

/// VI scalers from DE3 on.
inline constexpr Register mode{0x10};
inline constexpr Field yuv{0};
inline constexpr RegisterWrite de3_set_up[] = {{0x44, 0xff}};

/// A UI scaler has only the luma path.
struct Path {
    Register input_size;
    Register horizontal_step;
    Register vertical_step;
    Register horizontal_phase;
    Register vertical_phase;
    Register horizontal_taps_left;
    Register horizontal_taps_right;
    Register vertical_taps;
};

inline constexpr Path luma{{0x80}, {0x88}, {0x8c}, {0x90}, {0x98}, {0x200}, {0x300}, {0x400}};
inline constexpr Path chroma{{0xc0}, {0xc8}, {0xcc}, {0xd0}, {0xd8}, {0x600}, {0x700}, {0x800}};
} // namespace scaler

/// The converter of a channel on DE2 and DE3.3.
namespace channel_csc {
/// By the configuration's `ccsc_index` and the channel.
inline constexpr u32 bases[3][2] = {{0xaa050, 0xfa050}, {0xa0000, 0xf0000}, {0xaa050, 0xfa000}};

inline constexpr Register control{0x00};
inline constexpr Field enable{0};
inline constexpr Register matrix{0x10};
} // namespace channel_csc

/// DE3 has the converters of all channels together, with one enable bit for each.
namespace de3_csc {
inline constexpr Register enables{0x900};
constexpr Field enable_of(u32 channel)
{
    return Field{channel};
}
inline constexpr Register matrices{0x910};
inline constexpr u32 matrix_stride = 0x30;
} // namespace de3_csc

} // namespace vestrel::kernel::sun4i
