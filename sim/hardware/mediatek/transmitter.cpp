// The checks that both generations' models make of their output.
#include "sim/hardware/mediatek/transmitter.h"

#include <algorithm>
#include <numeric>

namespace vestrel::sim {

MediatekHdmi::MediatekHdmi(device_node& node) : registers(node), node_(node) {}

bool MediatekHdmi::link_runs(std::initializer_list<const char*> clocks) const
{
    return linked_model<Phy>(node_, "phys")->on() &&
           std::ranges::all_of(clocks, [&](const char* name) { return clock_of(node_, name)->on(); });
}

void MediatekHdmi::start_infoframe(u8 type, Infoframe frame)
{
    constexpr size_t header_size = 4;
    if (frame.size() < header_size || frame[0] != type || frame.size() != header_size + frame[2])
        host::violation("the infoframe in slot %#x is malformed", type);
    else if (std::accumulate(frame.begin(), frame.end(), 0) % 256 != 0)
        host::violation("the infoframe in slot %#x has a wrong checksum", type);
    infoframes_[type] = std::move(frame);
}

} // namespace vestrel::sim
