// The model of the plain DSI host.
#include "sim/hardware/display/dsi_host.h"

#include "sim/hardware/bits.h"

namespace vestrel::sim {

namespace {

// Gathers payload bytes from one register and sends them over the link when the other is written.
const ModelFor<DsiHost> dsi_host_model{"vestrel,dsi-host"};

} // namespace

DsiHost::DsiHost(device_node& node) : link(node), registers_(node)
{
    registers_.on_write(0, [this](u32 byte, u32) { queued_.push_back(byte); });
    registers_.on_write(4, [this](u32 identifier, u32) {
        // The exchange leaves the queue empty for the next packet. 0x45 sends type 5 on channel 1.
        link.send({static_cast<u8>(bits(identifier, 5, 0)), std::exchange(queued_, {}),
                   static_cast<u8>(bits(identifier, 7, 6))});
    });
}

} // namespace vestrel::sim
