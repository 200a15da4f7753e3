// The TCON TOP: which mixer reaches which timing controller, and the three clock gates.
#pragma once

#include <array>
#include <optional>

#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class AllwinnerTconTop : public Model {
public:
    explicit AllwinnerTconTop(device_node&);

    /// Of the gate that consumers name by this index; 0 while it or its source is off.
    u64 gate_rate(u32 index) const;
    /// The mixer that is routed to a port, if exactly one is.
    std::optional<u32> mixer_at(u32 port) const;

    RegisterBlock registers;

private:
    std::array<Clock*, 3> sources_;
};

} // namespace vestrel::sim
