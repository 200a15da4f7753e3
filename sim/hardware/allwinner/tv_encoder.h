// The TV encoder, which only holds what is written to it.
#pragma once

#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class AllwinnerTvEncoder : public Model {
public:
    explicit AllwinnerTvEncoder(device_node&);

    bool enabled() const { return registers[0x000] & 1; }

    RegisterBlock registers;
};

} // namespace vestrel::sim
