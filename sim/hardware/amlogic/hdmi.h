// Amlogic's wrapper round the HDMI transmitter: the TOP registers with hot-plug detection and the
// interrupt, and the way to them and to the transmitter's own, which before the G12A is through two ports.
#pragma once

#include "sim/hardware/display/hdmi_transmitter.h"

namespace vestrel::sim {

class AmlogicHdmi : public HdmiTransmitter {
public:
    explicit AmlogicHdmi(device_node&);

    /// By number.
    u32 top(u32 reg) const { return top_.at(reg); }
    /// In the order of their writing, with numbers for offsets.
    const std::vector<Write>& top_writes() const { return top_writes_; }

    void wipe();

    RegisterBlock registers;

private:
    /// An address counts when it is written twice over, and a read gives what the one before it fetched.
    struct Port {
        std::optional<u32> written;
        u32 address = 0;
        u32 fetched = 0;
    };

    using Reader = std::function<u32(u32 reg)>;
    using Writer = std::function<void(u32 reg, u32 value)>;

    void add_port(Port&, u32 offset, const Reader&, const Writer&);
    void map(u32 offset, u32 count, u32 stride, const Reader&, const Writer&);
    u32 read_top(u32 reg);
    void write_top(u32 reg, u32 value);
    u32 interrupt_status() const;
    void update_interrupt_line();
    void transmitter_interrupt(bool asserted) override;
    void cable_changed(bool plugged) override;

    Interrupt interrupt_;
    Port top_port_;
    Port core_port_;
    std::array<u32, 16> top_{};
    std::vector<Write> top_writes_;
    u32 cable_edges_ = 0;
    bool core_interrupts_ = false;
};

} // namespace vestrel::sim
