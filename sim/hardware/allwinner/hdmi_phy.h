// The HDMI PHY: its unlock words and, on the H3 family, its resistor calibration and PLL.
#pragma once

#include <array>

#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class AllwinnerHdmiPhy : public Model {
public:
    explicit AllwinnerHdmiPhy(device_node&);

    /// H3 family: what the selected PLL input and the divider give; 0 while that input or the PLL is off.
    u64 pixel_rate() const;

    RegisterBlock registers;
    bool calibration_ends = true;
    u32 calibration = 0xb;
    u32 lock_value = 0x21;

private:
    u32 status() const;

    std::array<Clock*, 2> plls_;
};

} // namespace vestrel::sim
