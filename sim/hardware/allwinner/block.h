// What the display blocks of Allwinner chips have in common: a bus clock and a reset line.
#pragma once

#include <string>

#include "platform/host/faults.h"
#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

inline bool swept_call_was(const char* prefix)
{
    return host::nth_call_failed().starts_with(prefix);
}

/// The registers answer only with the clock on and the reset released, and a reset clears them. Where the
/// drivers go on after failing to switch either, a failure sweep does not hold that against them.
inline void wire_up(RegisterBlock& registers, Clock* bus_clock, Reset* reset)
{
    if (bus_clock)
        registers.needs("its bus clock", [bus_clock] { return bus_clock->on() || swept_call_was("clk_"); });
    if (!reset)
        return;
    registers.needs("its reset released", [reset] { return !reset->on() || swept_call_was("reset_"); });
    reset->watch([&registers](bool asserted) {
        if (asserted)
            registers.wipe();
    });
}

inline bool compatible_has(const device_node& node, const std::string& text)
{
    return node.strings("compatible").front().contains(text);
}

} // namespace vestrel::sim
