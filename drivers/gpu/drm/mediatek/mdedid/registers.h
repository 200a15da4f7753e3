// The registers of the first-generation DDC controller.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::mediatek {

namespace control0 {
inline constexpr Register reg{0x00};
inline constexpr Field clock_divider{27, 16};
inline constexpr Bits begin_transfer[] = {Field{0}(1), Field{1}(1), Field{31}(0)};
} // namespace control0

namespace control1 {
inline constexpr Register reg{0x04};
/// Set to start the command; the controller clears it when that is done.
inline constexpr Field busy{0};
inline constexpr Field command{6, 4}, last_byte_index{10, 8};
/// Bit n stands for byte n of the command.
inline constexpr Field acknowledged{23, 16};
} // namespace control1

enum class DdcmCommand { start = 1, write = 2, stop = 3, read_last = 4, read = 5 };

/// Two registers that hold the bytes of one command, the first in the lowest bits.
namespace data {
inline constexpr Register reg{0x08};
inline constexpr Field first{7, 0}, second{15, 8};
inline constexpr u32 capacity = 8;
} // namespace data

} // namespace vestrel::kernel::mediatek
