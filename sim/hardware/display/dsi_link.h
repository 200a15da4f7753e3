// A MIPI DSI link at the level of packets, between the model of a host and the peripherals on it.
#pragma once

#include <optional>
#include <vector>

#include "sim/hardware/model.h"

namespace vestrel::sim {

struct DsiPacket {
    u8 type;
    /// Of a short packet, the bytes that its type gives a meaning to; of a long one, all but the checksum.
    std::vector<u8> payload = {};
    u8 channel = 0;

    bool operator==(const DsiPacket&) const = default;
};

class DsiTarget {
public:
    /// Returns the answer to a read; nothing to any other packet, or to a read that it does not know.
    virtual std::optional<std::vector<u8>> dsi_receive(const DsiPacket&) = 0;

protected:
    ~DsiTarget() = default;
};

/// The peripherals are the models of the host's child nodes, each on the channel in its "reg".
class DsiLink {
public:
    explicit DsiLink(const device_node& host) : host_(host) {}

    std::optional<std::vector<u8>> send(const DsiPacket& packet)
    {
        sent_.push_back(packet);
        for (device_node* child : host_.children) {
            auto* target = find_model<DsiTarget>(child);
            if (target && child->cells("reg") == std::vector<u32>{packet.channel})
                return target->dsi_receive(packet);
        }
        return std::nullopt;
    }

    const std::vector<DsiPacket>& sent() const { return sent_; }

private:
    const device_node& host_;
    std::vector<DsiPacket> sent_;
};

} // namespace vestrel::sim
