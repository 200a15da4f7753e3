// The TCON TOP's two registers, read as routes and gates.
#include "sim/hardware/allwinner/tcon_top.h"

#include "sim/hardware/allwinner/block.h"
#include "sim/hardware/bits.h"

namespace vestrel::sim {
namespace {

// Decodes the gate register into clock rates and the port register into a mixer number, for timing
// controllers that look upstream.
constexpr u32 port_select = 0x1c, gates = 0x20;

const ModelFor<AllwinnerTconTop> tcon_top_model{
    "allwinner,sun8i-r40-tcon-top", "allwinner,sun20i-d1-tcon-top", "allwinner,sun50i-h6-tcon-top"};

} // namespace

AllwinnerTconTop::AllwinnerTconTop(device_node& node)
    : registers(node), sources_{clock_of(node, "tcon-tv0"), clock_of(node, "tcon-tv1"), clock_of(node, "dsi")}
{
    wire_up(registers, clock_of(node, "bus"), reset_of(node, nullptr));
}

u64 AllwinnerTconTop::gate_rate(u32 index) const
{
    constexpr u32 gate_masks[] = {0x0010'0000, 0x0100'0000, 0x0001'0000};
    // An index above 2 throws from at() before the mask table is read.
    const Clock* source = sources_.at(index);
    return source && source->on() && (registers[gates] & gate_masks[index]) ? source->rate() : 0;
}

std::optional<u32> AllwinnerTconTop::mixer_at(u32 port) const
{
    const bool first = bits(registers[port_select], 1, 0) == port;
    const bool second = bits(registers[port_select], 5, 4) == port;
    // Equal flags mean that neither mixer or both select the port. With 0 in the first field and 2
    // in the second, port 0 gives mixer 0, port 2 gives mixer 1 and port 1 gives none.
    if (first == second)
        return std::nullopt;
    return first ? 0 : 1;
}

} // namespace vestrel::sim
