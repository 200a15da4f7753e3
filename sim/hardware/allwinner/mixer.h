// The mixer of the DE2, DE3 and DE3.3 display engines, as far as what it would put on the screen.
#pragma once

#include <iosfwd>
#include <optional>
#include <vector>

#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class AllwinnerMixer : public Model {
public:
    /// One enabled pipe of the blender, with the first buffer address of the channel that feeds it.
    struct Pipe {
        u32 x, y, width, height;
        u32 address;

        bool operator==(const Pipe&) const = default;
    };

    explicit AllwinnerMixer(device_node&);

    /// Called by the timing controller that this mixer feeds.
    void start_frame();
    /// From the bottom to the top, as latched at the last frame start.
    const std::vector<Pipe>& picture() const { return picture_; }

    RegisterBlock layers;
    /// DE3.3 only.
    std::optional<RegisterBlock> top, display;

private:
    u32 blender(u32 offset) const;
    u32 channel_base(u32 layer) const;

    const bool de3_;
    const u32 video_channels_;
    std::vector<Pipe> picture_;
};

std::ostream& operator<<(std::ostream&, const AllwinnerMixer::Pipe&);

} // namespace vestrel::sim
