// The registers of the GCE command-queue engine, and the one instruction that the controller writes.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::gce {

/// One bit for each thread, 0 while that thread has its interrupt raised.
inline constexpr Register irq_status{0x010};

inline constexpr RegisterWrite start_up{0x030, 0x3200};

namespace gctl {
inline constexpr Register reg{0x048};
inline constexpr Field by_software{2, 0}, ddr_enable{18, 16};
} // namespace gctl

namespace event_token {
inline constexpr Register update{0x068};
inline constexpr u32 count = 1024;
} // namespace event_token

namespace vm {
inline constexpr Register first_thread_config{0x5018};
inline constexpr u32 threads_per_register = 10;
inline constexpr u32 bits_per_thread = 3;
inline constexpr RegisterWrite enable{0x50c4, 0xf};
} // namespace vm

constexpr u32 thread_base(u32 index)
{
    return 0x100 + index * 0x80;
}

// The registers from here on are a thread's, and count from its base.

namespace warm_reset {
inline constexpr Register reg{0x00};
inline constexpr Field in_progress{0};
} // namespace warm_reset

namespace thread_enable {
inline constexpr Register reg{0x04};
inline constexpr Field on{0};
} // namespace thread_enable

namespace thread_suspend {
inline constexpr Register reg{0x08};
inline constexpr Field request{0};
} // namespace thread_suspend

namespace thread_status {
inline constexpr Register reg{0x0c};
inline constexpr Field suspended{1};
} // namespace thread_status

namespace thread_irq {
/// A flag is acknowledged by writing 0 to it.
inline constexpr Register flags{0x10};
inline constexpr Register enable{0x14};
inline constexpr u32 done = 0x01;
inline constexpr u32 error = 0x12;
} // namespace thread_irq

inline constexpr Register current_address{0x20};
inline constexpr Register end_address{0x24};

namespace wait_token {
inline constexpr Register reg{0x30};
inline constexpr Field waiting{31};
} // namespace wait_token

inline constexpr Register thread_priority{0x40};

inline constexpr size_t instruction_size = sizeof(u64);

constexpr u64 jump_instruction(u32 gce_address)
{
    return 0x10000001'00000000 | gce_address;
}

} // namespace vestrel::kernel::gce
