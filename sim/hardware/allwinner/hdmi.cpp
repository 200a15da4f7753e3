// The wiring of the HDMI transmitter.
#include "sim/hardware/allwinner/hdmi.h"

#include "sim/hardware/allwinner/block.h"

namespace vestrel::sim {
namespace {

// Reads and writes in the window go to the transmitter's registers at the same offset, and the
// "ctrl" reset wipes them.
const ModelFor<AllwinnerHdmi> hdmi_model{"allwinner,sun8i-a83t-dw-hdmi", "allwinner,sun50i-h6-dw-hdmi"};

} // namespace

AllwinnerHdmi::AllwinnerHdmi(device_node& node) : HdmiTransmitter(node), window_(node), interrupt_(node)
{
    Reset* reset = reset_of(node, "ctrl");
    wire_up(window_, clock_of(node, "tmds"), reset);
    // The callback ignores the new level, so it wipes the transmitter on whichever change it is
    // told of.
    if (reset)
        reset->watch([this](bool) { wipe_transmitter(); });

    for (u32 offset = 0; offset < register_count; ++offset)
        window_.on_read(offset, [this, offset] { return read_transmitter(offset); });
    window_.on_any_write([this](u32 offset, u32 value) { write_transmitter(offset, value); });
}

} // namespace vestrel::sim
