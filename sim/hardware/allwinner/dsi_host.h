// The MIPI-DSI host. Its sequencer turns what the registers hold into packets, and checks their ECC and
// checksum as a peripheral would. Nothing leaves it unless it is enabled and its D-PHY is on.
#pragma once

#include "sim/hardware/display/dsi_link.h"
#include "sim/hardware/display/phy.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class AllwinnerDsi : public Model {
public:
    explicit AllwinnerDsi(device_node&);

    bool streaming() const;

    RegisterBlock registers;
    DsiLink link;
    /// No command ever finishes.
    bool stuck = false;
    /// The packet, type lowest, that comes back from every read in place of the peripheral's answer.
    std::optional<u32> response;

private:
    void start_program();
    std::optional<std::vector<u8>> send_command();
    void receive(const std::optional<std::vector<u8>>& answer);
    void check_video_packets() const;

    const Phy* dphy_;
    Timer command_timer_{[this] { registers.set_bits(0x010, 1, false); }};
};

} // namespace vestrel::sim
