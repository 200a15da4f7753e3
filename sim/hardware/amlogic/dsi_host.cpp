// Packets from the G12A's DSI host to the panel on it.
#include "sim/hardware/amlogic/dsi_host.h"

#include "sim/hardware/bits.h"

namespace vestrel::sim {
namespace {

// Collects payload bytes written to 0x20 and sends them as one packet when a header is written to
// 0x24.
const ModelFor<AmlogicDsi> dsi_model{"amlogic,meson-g12a-dw-mipi-dsi"};

} // namespace

AmlogicDsi::AmlogicDsi(device_node& node)
    : registers(node), link_(node), reset_(reset_of(node, "top")), phy_(linked_model<Switch>(node, "phys"))
{
    registers.on_write(0x20, [this](u32 byte, u32) { payload_.push_back(byte); });
    registers.on_write(0x24, [this](u32 header, u32) {
        // The payload is taken before the link is checked, so a packet lost to a dead link leaves
        // no bytes behind for the next.
        const DsiPacket packet{static_cast<u8>(bits(header, 5, 0)), std::exchange(payload_, {}),
                               static_cast<u8>(bits(header, 7, 6))};
        if (link_up())
            link_.send(packet);
    });
}

bool AmlogicDsi::link_up() const
{
    // Four bits have to be clear in 0x3c0 and two set in 0x3c4.
    const bool top_runs =
        reset_ && !reset_->on() && bits(registers[0x3c0], 3, 0) == 0 && bits(registers[0x3c4], 1, 0) == 3;
    return top_runs && phy_ && phy_->on() && registers[0x00] != 0;
}

} // namespace vestrel::sim
