// What the encoder has to be told about each television standard.
#pragma once

#include "platform/include/drm/connector.h"

namespace vestrel::kernel::sun4i {

// Holds one table entry per television standard, which awcvbs_enable looks up by its standard
// field and program_standard packs into registers. Pairs that share a shape are kept as separate
// constants, and the entries point to them.
struct ValuePair {
    u16 first;
    u16 second;
};

struct ResyncParameters {
    bool flag;
    ValuePair values;
};

struct tv_mode {
    TvMode standard;
    // ORed unshifted into the standard register, so it must stay clear of that register's fixed
    // bits and of bit 17.
    u32 code;
    u32 chroma_subcarrier;
    ValuePair porches;
    u16 level;
    bool luma_chroma;
    bool third_dac;
    bool dac_flag;
    // These four pointers are followed without a null check, so a new entry must set them all.
    // Gains and burst levels go into 8-bit fields, although the pair holds 16-bit values.
    const ValuePair* color_gains;
    const ValuePair* burst_levels;
    const ValuePair* video_levels;
    const ResyncParameters* resync;
};

inline constexpr ValuePair ntsc_color_gains{160, 160}, pal_color_gains{224, 224};
inline constexpr ValuePair ntsc_burst_levels{79, 0}, pal_burst_levels{40, 40};
inline constexpr ValuePair ntsc_video_levels{282, 240}, pal_video_levels{252, 252};
inline constexpr ResyncParameters ntsc_resync_parameters{false, {14, 12}},
    pal_resync_parameters{true, {13, 12}};

inline constexpr tv_mode tv_modes[] = {
    {
        .standard = TvMode::ntsc,
        .code = 0,
        .chroma_subcarrier = 0x21f07c1f,
        .porches = {118, 32},
        .level = 240,
        .luma_chroma = true,
        .third_dac = true,
        .dac_flag = true,
        .color_gains = &ntsc_color_gains,
        .burst_levels = &ntsc_burst_levels,
        .video_levels = &ntsc_video_levels,
        .resync = &ntsc_resync_parameters,
    },
    {
        .standard = TvMode::pal,
        .code = 1,
        .chroma_subcarrier = 0x2a098acb,
        .porches = {138, 24},
        .level = 252,
        .luma_chroma = false,
        .third_dac = false,
        .dac_flag = false,
        .color_gains = &pal_color_gains,
        .burst_levels = &pal_burst_levels,
        .video_levels = &pal_video_levels,
        .resync = &pal_resync_parameters,
    },
};

} // namespace vestrel::kernel::sun4i
