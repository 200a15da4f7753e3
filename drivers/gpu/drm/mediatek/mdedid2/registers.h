// The DDC controller's share of the second-generation transmitter's registers.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::mediatek {

/// The lower half of this register belongs to the transmitter.
namespace ddc_timing {
inline constexpr Register reg{0xc08};
inline constexpr Field setting{31, 16};
inline constexpr u32 shortest = 0x23c, edid = 0x340;
} // namespace ddc_timing

namespace ddc_command {
inline constexpr Register reg{0xc10};
inline constexpr Field operation{31, 28}, count{23, 16}, offset{15, 8}, address{7, 1};
} // namespace ddc_command

enum class DdcOperation {
    read = 0x2,
    segment_read = 0x4,
    write = 0x7,
    read_setup = 0x9,
    release_bus = 0xa,
    abort = 0xf,
};

namespace ddc_segment {
inline constexpr Register reg{0xc18};
inline constexpr Field number{15, 8};
} // namespace ddc_segment

namespace ddc_message {
inline constexpr Register reg{0xc54};
inline constexpr Field begin{16};
} // namespace ddc_message

namespace ddc_status {
inline constexpr Register reg{0xc60};
inline constexpr Field busy{13}, fetched_byte{23, 16};
} // namespace ddc_status

namespace ddc_bus {
inline constexpr Register reg{0xc68};
inline constexpr Field held_low{11}, no_acknowledge{10};
} // namespace ddc_bus

/// The way into and out of the controller's FIFO.
namespace ddc_data_port {
inline constexpr Register reg{0xcac};
inline constexpr u32 queue = 0xf40001, fetch = 0xf40002, confirm = 0xf40004;
inline constexpr Field queued_byte{15, 8};
inline constexpr u32 fifo_size = 16;
} // namespace ddc_data_port

} // namespace vestrel::kernel::mediatek
