// The TV encoder's wiring.
#include "sim/hardware/allwinner/tv_encoder.h"

#include "sim/hardware/allwinner/block.h"

namespace vestrel::sim {
namespace {

// Ties the encoder's registers to the node's clock and reset, both looked up without a name, and
// adds no handlers of its own.
const ModelFor<AllwinnerTvEncoder> tv_encoder_model{"allwinner,sun4i-a10-tv-encoder"};

} // namespace

AllwinnerTvEncoder::AllwinnerTvEncoder(device_node& node) : registers(node)
{
    wire_up(registers, clock_of(node, nullptr), reset_of(node, nullptr));
}

} // namespace vestrel::sim
