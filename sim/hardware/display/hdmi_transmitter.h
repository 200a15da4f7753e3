// The HDMI transmitter that the module dw-hdmi drives. The model of a chip's wrapper derives from it, and
// gives it a way to its registers and an interrupt line. The sink is a "vestrel,hdmi-sink" child node.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <optional>

#include "sim/hardware/display/hdmi_sink.h"

namespace vestrel::sim {

/// Its events are "hdmi video on" and "hdmi video off".
class HdmiTransmitter : public Model, public I2cBus {
public:
    /// The formats are media-bus codes.
    struct Video {
        u32 width, height;
        u32 tmds_khz;
        u32 input_format, output_format;

        bool operator==(const Video&) const = default;
    };

    /// Its registers are the bytes below this offset.
    static constexpr u32 register_count = 0x200;

    /// Nothing while the output is off, or while the sink is set for another link than the one it gets.
    std::optional<Video> video() const;
    bool high_tmds_clock_ratio() const { return bytes_[0x11] & 2; }
    bool sends_dynamic_range_infoframe() const { return bytes_[0x10] & 2; }

    /// The PHY on the transmitter's own lines: whether it is powered, and what it was sent since its reset.
    bool phy_transmits() const { return bytes_[0x20] == 1; }
    const std::map<u8, u16>& phy_registers() const { return phy_registers_; }

    /// Null without such a node. Not for a constructor, since the sink looks for this model in its own.
    HdmiSink* sink();
    bool plugged();

    /// As after a reset or a loss of power.
    void wipe_transmitter();

protected:
    explicit HdmiTransmitter(const device_node& node) : node_(node) {}

    u8 read_transmitter(u32 offset);
    void write_transmitter(u32 offset, u8 value);

    /// The level of the transmitter's own interrupt, at each change.
    virtual void transmitter_interrupt(bool asserted) = 0;
    /// For a wrapper that watches the cable itself; from the first register access or `plugged` on.
    virtual void cable_changed(bool /* plugged */) {}

private:
    u32 value_at(u32 offset, u32 size) const;
    void raise(u8 event);
    void update_interrupt();
    bool sink_decodes() const;
    bool run_ddc_message();
    void finish_ddc_message();

    const device_node& node_;
    HdmiSink* sink_ = nullptr;
    std::array<u8, register_count> bytes_{};
    std::map<u8, u16> phy_registers_;
    bool interrupting_ = false;
    Timer ddc_timer_{[this] { finish_ddc_message(); }};
};

std::ostream& operator<<(std::ostream&, const HdmiTransmitter::Video&);

} // namespace vestrel::sim
