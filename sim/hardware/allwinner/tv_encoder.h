// The TV encoder, which only holds what is written to it.
#pragma once

#include "sim/hardware/register_block.h"

namespace vestrel::sim::allwinner {

class TvEncoder : public Model {
public:
    explicit TvEncoder(device_node&);

    bool enabled() const { return registers[0x000] & 1; }

    RegisterBlock registers;
};

} // namespace vestrel::sim::allwinner
