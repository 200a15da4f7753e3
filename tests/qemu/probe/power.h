// Ends a run of QEMU's virt machine, through PSCI.
#pragma once

#include "base/types.h"

namespace vestrel::probe {

[[noreturn]] inline void power_off()
{
    constexpr u64 system_off = 0x8400'0008;
    for (;;)
        asm volatile("mov x0, %0; hvc #0" : : "r"(system_off) : "x0", "memory");
}

} // namespace vestrel::probe
