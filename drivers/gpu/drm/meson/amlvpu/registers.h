// The VPU's registers from the layers to the blender. Those of the encoders and of the clock tree are in
// encoder_registers.h and clock_registers.h.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::meson {

namespace viu_reset {
inline constexpr Register reg{0x6804};
inline constexpr Field osd1{0};
inline constexpr u32 gxm_afbc = 0x80000000, g12a_afbc = 0x280000;
} // namespace viu_reset

namespace osd1 {
inline constexpr Register source_columns{0x6870}, source_lines{0x6874};
inline constexpr Register output_columns{0x6878}, output_lines{0x684c};
inline constexpr Register afbc_address{0x6850}, afbc_line_length{0x6854};
inline constexpr Register setup{0x68ac};
inline constexpr u32 gx_start_up = 0x2820c81, g12a_start_up = 0x28207e1;
/// The second OSD layer, which is only ever switched off, has the same registers this much further on.
inline constexpr u32 twin = 0x80;
} // namespace osd1

namespace osd1_control {
inline constexpr Register reg{0x6840};
inline constexpr u32 shown = 0x300001, running = 0x200001;
inline constexpr u32 g12a_afbc = 0x80000000, g12a_afbc_start = 0x4;
} // namespace osd1_control

namespace osd1_second_control {
inline constexpr Register reg{0x68b4};
inline constexpr u32 g12a_afbc = 0x2, no_alpha = 0x4000, gxm_afbc = 0x8000;
} // namespace osd1_second_control

namespace osd1_config {
inline constexpr Register reg{0x686c};
inline constexpr Field canvas{23, 16};
inline constexpr u32 g12a_afbc = 0x40000000, unless_g12a_afbc = 0x8000, on_gxbb = 0x80;
} // namespace osd1_config

namespace osd_scaler {
inline constexpr Register vertical_step{0x7700}, vertical_phase{0x7704}, vertical_control{0x7708};
inline constexpr Register horizontal_step{0x770c}, horizontal_control{0x7714};
inline constexpr Register control{0x7720}, source_size{0x7724}, output_columns{0x7728}, output_lines{0x772c};
inline constexpr Register coefficient_index{0x7730}, coefficient{0x7734};
inline constexpr u32 on = 0xc, horizontal_on = 0x400124;
inline constexpr u32 vertical_on = 0x1000124, vertical_on_interlaced = 0x1823124;
/// Where each step register keeps its step.
inline constexpr Field vertical_step_field{27, 4}, horizontal_step_field{27, 6};
/// In 1/65536 of a line, of which the register keeps only the fraction.
inline constexpr Field vertical_phase_field{31, 16};
} // namespace osd_scaler

namespace vd1_fetch {
inline constexpr Register mode{0x6940}, canvases{0x6944}, second_canvases{0x6948};
inline constexpr Register columns{0x694c}, lines{0x6950}, halved_columns{0x6954}, halved_lines{0x6958};
/// The four above are repeated this much further on.
inline constexpr u32 second_window = 0x10;
inline constexpr Register interlace[] = {{0x6970}, {0x6978}, {0x6974}, {0x697c}};
inline constexpr Register format{0x69a0}, widths{0x69a4}, chroma_order{0x69b4};
/// Most words also go to a register this much further on.
inline constexpr u32 twin = 0x80;
/// How much further on the whole interface lies on the G12A.
inline constexpr u32 g12a_offset = 0x5ec0;
inline constexpr u32 linear = 0x18480041, planar = 0x2, packed = 0x4000, interlaced = 8;
} // namespace vd1_fetch

namespace vd1_fbc {
inline constexpr Register enable{0x6b80}, mode{0x6b84}, source_size{0x6b88}, format{0x6b8c};
inline constexpr Register first_address{0x6b98}, second_address{0x6b9c}, decoded_size{0x6ba0};
inline constexpr Register widths{0x6bb0}, block_columns{0x6bb4}, block_lines{0x6bb8};
inline constexpr Register columns{0x6bbc}, lines{0x6bc0}, halved_height{0x6bc4};
inline constexpr u32 on = 0x1700;
inline constexpr u32 base_mode = 0x3088000, ten_bits = 0x2a00, memory_saving = 0x10000000;
inline constexpr u32 scatter = 0x20000000;
inline constexpr u32 eight_bit_format = 0x3ff20080, ten_bit_format = 0x3ff80200;
} // namespace vd1_fbc

namespace vd_scaler {
inline constexpr Register fetched_width{0x7404}, second_fetched_width{0x7480}, source_height{0x7408};
inline constexpr Register coefficient_index{0x740c}, coefficient{0x7410};
inline constexpr Register vertical_span_twice{0x7418}, vertical_span{0x741c}, vertical_step{0x7420};
inline constexpr Register vertical_skip{0x7434}, vertical_phase{0x7438};
inline constexpr Register horizontal_start{0x7440}, horizontal_start_and_span{0x7444};
inline constexpr Register horizontal_span{0x7448}, horizontal_step{0x744c}, control{0x7464};
inline constexpr Register output_columns{0x7470}, output_lines{0x7474};
inline constexpr Register source_columns{0x7478}, source_last_lines{0x747c};
inline constexpr u32 idle = 0x8404, scaling = 0x78404;
} // namespace vd_scaler

/// What routes a layer through its decoder.
namespace decoder_path {
inline constexpr Register gx_vd1{0x6818}, gxm_osd1{0x681c}, g12a_vd1{0x6828};
inline constexpr Field gx_vd1_compressed{20}, gxm_osd1_route{15, 8};
inline constexpr u32 gxm_osd1_compressed = 0x90, g12a_vd1_compressed = 0x1400;

inline constexpr Register g12a_osd1{0x6838}, g12a_osd1_pixels{0x68bc};
inline constexpr Field g12a_osd1_compressed{4}, g12a_osd1_decoded{31}, component_order{15, 0};
inline constexpr u32 abgr_order = 0x1234, argb_order = 0x3214;
} // namespace decoder_path

namespace eotf {
inline constexpr Register control{0x6b50}, matrix{0x6b54}, lut_address{0x6b68}, lut_data{0x6b6c};
}

namespace oetf {
inline constexpr Register control{0x6b70}, lut_address{0x6b74}, lut_data{0x6b78};
}

/// OSD1's own matrix, on GXL and GXM. Each name is the first of a run of words that hold two values each.
namespace osd_matrix {
inline constexpr Register control{0x6a40}, coefficients{0x6a44}, post_offsets{0x6a58}, pre_offsets{0x6a60};
inline constexpr Register last_coefficient{0x6a74}, extra_coefficients{0x6a78}, mode{0x6a54};
inline constexpr Field extension{31, 30}, right_shift{18, 16};
} // namespace osd_matrix

/// The G12A's matrix from RGB to YUV, laid out in the same manner.
namespace output_matrix {
inline constexpr Register coefficients{0xf580}, post_offsets{0xf5a4}, pre_offsets{0xf5ac}, control{0xf5b4};
inline constexpr Field enable{0};
} // namespace output_matrix

namespace vpp {
inline constexpr Register output_size{0x7484}, output_mux{0x9c68};
inline constexpr Register g12a_last_column{0x77d4}, g12a_last_line{0x77d8}, g12a_second_size{0x7694};
inline constexpr RegisterWrite crtc_start{0x746c, 0x8ff};
} // namespace vpp

namespace gx_blend {
inline constexpr Register reg{0x7498};
inline constexpr u32 enable = 0x80, osd1 = 0x1000, vd1 = 0x4400, vd1_start = 0x10004400;
inline constexpr u32 stop = 0x5480;
} // namespace gx_blend

namespace g12a_blend {
inline constexpr Register vd1{0x77ec}, vd1_twin{0x77f0}, osd1{0x77f4}, osd1_twin{0x77f8};
inline constexpr u32 vd1_shown = 0x10111, osd_idle = 0x100000, osd1_shown = 0x300;
inline constexpr Register osd_columns{0xe6c4}, osd_lines{0xe6c8}, osd_size{0xe6ec}, second_osd_size{0xe6f0};
} // namespace g12a_blend

namespace rdma {
inline constexpr Register table_start{0x4408}, table_end{0x440c}, channels{0x4440}, control{0x4450};
inline constexpr Field trigger{15, 8};
inline constexpr u32 stop = 0x2000000;
} // namespace rdma

namespace gxm_afbc {
inline constexpr Register enable{0xc680}, mode{0xc684}, size{0xc688};
inline constexpr Register first_address{0xc68c}, second_address{0xc690}, low_address{0xc694};
inline constexpr Register line_buffer_length{0xc698}, last_column{0xc6a4}, last_line{0xc6a8};
inline constexpr u32 start = 0x8100, running = 0x100;
inline constexpr u32 base_mode = 0x3043415, sparse = 0x20, split = 0x40;
} // namespace gxm_afbc

namespace g12a_afbc {
inline constexpr Register enable{0xe81c}, address{0xe840}, format{0xe848}, width{0xe84c}, height{0xe850};
inline constexpr Register last_column{0xe858}, last_line{0xe860}, output_address{0xe864}, line_length{0xe86c};
inline constexpr u32 running = 0x1;
inline constexpr u32 ytr = 0x100, split = 0x200, wide_blocks = 0x10000, tiled = 0x40000;
/// The value by which the decoder's output and OSD1's input find each other.
inline constexpr u32 hand_over_address = 0x1000000;
} // namespace g12a_afbc

} // namespace vestrel::kernel::meson
