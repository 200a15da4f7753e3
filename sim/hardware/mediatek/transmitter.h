// What a sink would make of the output of a MediaTek HDMI transmitter, of either generation.
#pragma once

#include <map>
#include <vector>

#include "sim/hardware/display/phy.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class MediatekHdmi : public Model {
public:
    /// Type, version, length, checksum and payload.
    using Infoframe = std::vector<u8>;

    struct AudioClock {
        u32 n = 0;
        u32 cts = 0;

        bool operator==(const AudioClock&) const = default;
    };

    virtual bool shows_picture() const = 0;
    virtual bool plays_audio() const = 0;
    virtual AudioClock audio_clock() const = 0;

    /// Empty while none of this type is being sent.
    Infoframe infoframe(u8 type) const
    {
        return infoframes_.contains(type) ? infoframes_.at(type) : Infoframe{};
    }

    RegisterBlock registers;

protected:
    explicit MediatekHdmi(device_node&);

    /// Powered, with the clocks that the node lists under these names running.
    bool link_runs(std::initializer_list<const char*> clocks) const;

    /// A frame of another type than its slot's, or of the wrong length or checksum, is a violation.
    void start_infoframe(u8 type, Infoframe);
    void stop_infoframe(u8 type) { infoframes_.erase(type); }

    const device_node& node_;

private:
    std::map<u8, Infoframe> infoframes_;
};

} // namespace vestrel::sim
