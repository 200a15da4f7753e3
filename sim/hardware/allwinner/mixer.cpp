// The mixer's shadowed settings, and how a frame start turns them into a picture.
#include "sim/hardware/allwinner/mixer.h"

#include <ostream>

#include "sim/hardware/allwinner/block.h"
#include "sim/hardware/bits.h"

namespace vestrel::sim {
namespace {

// Turns the mixer's registers into a list of pipes when the timing controller calls start_frame().
// Between calls picture() keeps the last result, whatever is written meanwhile. blender() and
// channel_base() hide where each engine generation places its registers, so the frame code is the
// same for all.
constexpr u32 control = 0x00, apply = 0x08;
/// In the blender.
constexpr u32 pipe_enables = 0x00, pipe_size = 0x08, pipe_position = 0x0c, pipe_stride = 0x10, routes = 0x80;
constexpr u32 pipe_count = 5;
/// In a channel.
constexpr u32 ui_address = 0x10, vi_address = 0x18;

const ModelFor<AllwinnerMixer> mixer_model{
    "allwinner,sun8i-a83t-de2-mixer-0", "allwinner,sun8i-a83t-de2-mixer-1",
    "allwinner,sun8i-h3-de2-mixer-0",   "allwinner,sun8i-r40-de2-mixer-0",
    "allwinner,sun8i-r40-de2-mixer-1",  "allwinner,sun8i-v3s-de2-mixer",
    "allwinner,sun20i-d1-de2-mixer-0",  "allwinner,sun20i-d1-de2-mixer-1",
    "allwinner,sun50i-a64-de2-mixer-0", "allwinner,sun50i-a64-de2-mixer-1",
    "allwinner,sun50i-h6-de3-mixer-0",  "allwinner,sun50i-h616-de33-mixer-0",
};

} // namespace

AllwinnerMixer::AllwinnerMixer(device_node& node)
    : layers(node), de3_(compatible_has(node, "-de3-")), video_channels_(compatible_has(node, "v3s") ? 2 : 1)
{
    Clock* bus = clock_of(node, "bus");
    Reset* reset = reset_of(node, nullptr);
    wire_up(layers, bus, reset);
    if (compatible_has(node, "-de33-")) {
        wire_up(top.emplace(node, "top"), bus, reset);
        wire_up(display.emplace(node, "display"), bus, reset);
    }
}

u32 AllwinnerMixer::blender(u32 offset) const
{
    return display ? (*display)[0x1000 + offset] : layers[(de3_ ? 0x800 : 0x1000) + offset];
}

u32 AllwinnerMixer::channel_base(u32 layer) const
{
    // With one video channel, layer 1 lies at 0x1000 + 0x20000 * 6 = 0xc1000 here, at 0x1800 on
    // DE3 and at 0x3000 on DE2.
    if (display)
        return 0x1000 + 0x20000 * (layer < video_channels_ ? layer : layer + 5);
    return de3_ ? 0x1000 + 0x800 * layer : 0x2000 + 0x1000 * layer;
}

void AllwinnerMixer::start_frame()
{
    // Without a top block, new settings count only once apply is set. The bit is used up here, and
    // a frame without it keeps the old picture. With a top block each frame latches.
    if (!top) {
        if (!(layers[apply] & 1))
            return;
        layers.set(apply, 0);
    }

    picture_.clear();
    // A mixer that is switched off shows an empty picture, not the previous one.
    if (!((top ? *top : layers)[control] & 1))
        return;
    for (u32 pipe = 0; pipe < pipe_count; ++pipe) {
        if (!(blender(pipe_enables) & 0x100 << pipe))
            continue;
        // Each pipe has four route bits: pipe 2 takes its layer from bits 11 to 8.
        const u32 layer = bits(blender(routes), 4 * pipe + 3, 4 * pipe);
        const u32 channel = channel_base(layer);
        if (!(layers[channel] & 1))
            host::violation("the mixer blends layer %u, which is off", layer);

        const u32 size = blender(pipe_size + pipe_stride * pipe);
        const u32 position = blender(pipe_position + pipe_stride * pipe);
        // Sizes are stored less one, positions as they are: a size of 0x0437077f means 1920x1080.
        picture_.push_back(
            {.x = bits(position, 15, 0),
             .y = bits(position, 31, 16),
             .width = bits(size, 15, 0) + 1,
             .height = bits(size, 31, 16) + 1,
             .address = layers[channel + (layer < video_channels_ ? vi_address : ui_address)]});
    }
}

std::ostream& operator<<(std::ostream& out, const AllwinnerMixer::Pipe& pipe)
{
    return out << host::format("%ux%u+%u+%u from %#x", pipe.width, pipe.height, pipe.x, pipe.y, pipe.address);
}

} // namespace vestrel::sim
