// The registers of the TV encoder.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::sun4i {

inline constexpr u32 last_register = 0x244;

namespace encoder_control {
inline constexpr Register reg{0x000};
inline constexpr Field enable{0}, dac_map{19, 4};
inline constexpr u32 dac_mapping = 0x4321;
} // namespace encoder_control

namespace standard {
inline constexpr Register reg{0x004};
inline constexpr Field luma_chroma{17};
inline constexpr u32 constant = 0x07010000;
} // namespace standard

namespace dacs {
inline constexpr Register reg{0x008};
inline constexpr Field standard_flag{25}, third_dac{3};
inline constexpr u32 constant = 0x413f0001;
} // namespace dacs

inline constexpr Register chroma_subcarrier{0x010};

namespace porches {
inline constexpr Register reg{0x014};
inline constexpr Field first{31, 16}, second{15, 0};
} // namespace porches

namespace lines {
inline constexpr Register reg{0x01c};
inline constexpr u32 constant = 0x160000;
} // namespace lines

namespace video_levels {
inline constexpr Register reg{0x020};
inline constexpr Field first{15, 0}, second{31, 16};
} // namespace video_levels

/// The colour gains and the burst levels have one layout.
namespace colour {
inline constexpr Register gains{0x10c}, burst_levels{0x118};
inline constexpr Field first{7, 0}, second{15, 8};
} // namespace colour

namespace level {
inline constexpr Register reg{0x11c};
inline constexpr u32 constant = 0x100000;
} // namespace level

namespace resync {
inline constexpr Register reg{0x130};
inline constexpr Field flag{31}, first{30, 16}, second{15, 0};
} // namespace resync

} // namespace vestrel::kernel::sun4i
