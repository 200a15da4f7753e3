// The G12A's DSI host: the controller that the module dw-mipi-dsi drives, inside Amlogic's TOP block.
#pragma once

#include "sim/hardware/display/dsi_link.h"
#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class AmlogicDsi : public Model {
public:
    explicit AmlogicDsi(device_node&);

    /// Otherwise packets are lost: TOP has to be out of reset and clocked, and the PHY powered.
    bool link_up() const;
    bool sends_video() const { return link_up() && registers[0x00] == 2; }

    u32 lanes() const { return registers[0x04]; }
    u32 lane_mbps() const { return registers[0x08]; }
    /// Data to low power and to high speed, then the same for the clock.
    std::array<u8, 4> switching_times() const { return std::bit_cast<std::array<u8, 4>>(registers[0x0c]); }
    u32 escape_mhz() const { return registers[0x10]; }

    RegisterBlock registers;

private:
    DsiLink link_;
    const Reset* reset_;
    const Switch* phy_;
    std::vector<u8> payload_;
};

} // namespace vestrel::sim
