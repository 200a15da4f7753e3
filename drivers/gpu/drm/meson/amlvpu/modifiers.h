// The framebuffer modifiers of the two compressed layouts that the VPU decodes.
#pragma once

#include "base/types.h"

namespace vestrel::kernel::meson {

inline constexpr u64 modifier_vendor = u64{0xff} << 56;

/// For OSD1.
namespace arm_afbc {
inline constexpr u64 vendor = u64{0x08} << 56;
inline constexpr u64 block_size = 0xf, blocks_16x16 = 0x1, blocks_32x8 = 0x2;
inline constexpr u64 ytr = 0x10, split = 0x20, sparse = 0x40, tiled = 0x100;
/// All that either decoder can be offered.
inline constexpr u64 known_bits = vendor | blocks_16x16 | blocks_32x8 | ytr | split | sparse;
} // namespace arm_afbc

/// For VD1.
namespace amlogic_fbc {
inline constexpr u64 vendor = u64{0x0a} << 56;
inline constexpr u64 layout = 0xff, basic = 0x1, scatter = 0x2;
inline constexpr u64 options = 0xff00, memory_saving = 0x100;
} // namespace amlogic_fbc

} // namespace vestrel::kernel::meson
