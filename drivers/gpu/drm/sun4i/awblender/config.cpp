// The mixer of every supported chip.
#include "drivers/gpu/drm/sun4i/awblender/config.h"

namespace vestrel::kernel::sun4i {
namespace {

// Describes each supported mixer as constant data and ties it to a compatible string in
// awblender_of_table. The bind step fetches the matching entry and keeps a pointer to it in the
// mixer, from where the blender, the planes and the colour converters read it. The layer counts
// decide how many planes are made and which is primary, and de_type picks the register layout.
// With no mod_rate, as here, power_up leaves the module clock's rate alone.
constexpr awblender_cfg sun8i_a83t_mixer0_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0xf,
               .ccsc_index = 0,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 3,
    .de_type = DeType::de2,
};

// Two layers, so only bits 0 and 1 of the scaler mask are set. The second mixer has its colour
// converters at other offsets, hence ccsc_index 1.
constexpr awblender_cfg sun8i_a83t_mixer1_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0x3,
               .ccsc_index = 1,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 1,
    .de_type = DeType::de2,
};

constexpr awblender_cfg sun8i_h3_mixer0_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0xf,
               .ccsc_index = 0,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 3,
    .de_type = DeType::de2,
    .mod_rate = 432'000'000,
};

// Same as the H3 mixer except for the module clock rate.
constexpr awblender_cfg sun8i_r40_mixer0_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0xf,
               .ccsc_index = 0,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 3,
    .de_type = DeType::de2,
    .mod_rate = 297'000'000,
};

constexpr awblender_cfg sun8i_r40_mixer1_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0x3,
               .ccsc_index = 1,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 1,
    .de_type = DeType::de2,
    .mod_rate = 297'000'000,
};

// Layers 0 and 1 are VI overlays and layer 2, the single UI channel, is the primary plane. Mask
// 0x3 covers channels 0 and 1 only, so the primary plane has no scaler.
constexpr awblender_cfg sun8i_v3s_mixer_cfg{
    .layers = {.vi_scaler_count = 2,
               .scaler_mask = 0x3,
               .ccsc_index = 0,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 1024,
               .vi_alpha_in_fcc = false},
    .vi_count = 2,
    .ui_count = 1,
    .de_type = DeType::de2,
    .mod_rate = 150'000'000,
};

// The one user of converter layout 2; channel_csc::bases must keep an entry for it.
constexpr awblender_cfg sun20i_d1_mixer0_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0x3,
               .ccsc_index = 2,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 1,
    .de_type = DeType::de2,
    .mod_rate = 297'000'000,
};

// Without a UI channel, sun8i_layers_init makes the VI channel at index 0 the primary plane.
constexpr awblender_cfg sun20i_d1_mixer1_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0x1,
               .ccsc_index = 1,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 1024,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 0,
    .de_type = DeType::de2,
    .mod_rate = 297'000'000,
};

// Differs from the first R40 mixer only in its line limit, 4096 instead of 2048.
constexpr awblender_cfg sun50i_a64_mixer0_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0xf,
               .ccsc_index = 0,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 4096,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 3,
    .de_type = DeType::de2,
    .mod_rate = 297'000'000,
};

constexpr awblender_cfg sun50i_a64_mixer1_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0x3,
               .ccsc_index = 1,
               .layer_de_type = DeType::de2,
               .yuv_line_limit = 2048,
               .vi_alpha_in_fcc = true},
    .vi_count = 1,
    .ui_count = 1,
    .de_type = DeType::de2,
    .mod_rate = 297'000'000,
};

// On DE3 sun8i_csc_config addresses the converters by channel number and doesn't read ccsc_index.
constexpr awblender_cfg sun50i_h6_mixer0_cfg{
    .layers = {.vi_scaler_count = 1,
               .scaler_mask = 0xf,
               .ccsc_index = 0,
               .layer_de_type = DeType::de3,
               .yuv_line_limit = 4096,
               .vi_alpha_in_fcc = false},
    .vi_count = 1,
    .ui_count = 3,
    .de_type = DeType::de3,
    .mod_rate = 600'000'000,
};

constexpr awblender_cfg sun50i_h616_mixer0_cfg{
    .layers = {.vi_scaler_count = 0,
               .scaler_mask = 0xf,
               .ccsc_index = 0,
               .layer_de_type = DeType::de33,
               .yuv_line_limit = 4096,
               .vi_alpha_in_fcc = false},
    .vi_count = 1,
    .ui_count = 3,
    .de_type = DeType::de33,
    .mod_rate = 600'000'000,
    .channel_map = {0, 6, 7, 8},
};

} // namespace

// The size is repeated in the declaration in config.h, so a new chip means changing both. The
// platform driver matches devices against this table, and the module takes its aliases from it.
constexpr std::array<of_device_id, 12> awblender_of_table{{
    {"allwinner,sun8i-a83t-de2-mixer-0", &sun8i_a83t_mixer0_cfg},
    {"allwinner,sun8i-a83t-de2-mixer-1", &sun8i_a83t_mixer1_cfg},
    {"allwinner,sun8i-h3-de2-mixer-0", &sun8i_h3_mixer0_cfg},
    {"allwinner,sun8i-r40-de2-mixer-0", &sun8i_r40_mixer0_cfg},
    {"allwinner,sun8i-r40-de2-mixer-1", &sun8i_r40_mixer1_cfg},
    {"allwinner,sun8i-v3s-de2-mixer", &sun8i_v3s_mixer_cfg},
    {"allwinner,sun20i-d1-de2-mixer-0", &sun20i_d1_mixer0_cfg},
    {"allwinner,sun20i-d1-de2-mixer-1", &sun20i_d1_mixer1_cfg},
    {"allwinner,sun50i-a64-de2-mixer-0", &sun50i_a64_mixer0_cfg},
    {"allwinner,sun50i-a64-de2-mixer-1", &sun50i_a64_mixer1_cfg},
    {"allwinner,sun50i-h6-de3-mixer-0", &sun50i_h6_mixer0_cfg},
    {"allwinner,sun50i-h616-de33-mixer-0", &sun50i_h616_mixer0_cfg},
}};

} // namespace vestrel::kernel::sun4i
