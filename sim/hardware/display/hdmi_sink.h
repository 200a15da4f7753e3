// A monitor at the end of an HDMI cable: hot-plug detect, E-DDC at 0x50 and 0x30, and SCDC at 0x54.
//
// Its node is compatible with "vestrel,hdmi-sink". "vestrel,edid" gives it a named_edid ("hdmi-1080p"
// otherwise), "vestrel,unplugged" has it start so, and an interrupt, if it has one, is pulsed at every
// plug and unplug. As the child of a node whose model is an I2cBus, it attaches itself to that.
#pragma once

#include <array>

#include "sim/hardware/display/edid_builder.h"
#include "sim/hardware/i2c/bus.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class HdmiSink : public Model, I2cTarget {
public:
    explicit HdmiSink(device_node&);

    void attach_to(I2cBus&);

    /// Unplugged, it answers nothing and forgets its SCDC settings.
    bool plugged() const { return plugged_; }
    void set_plugged(bool);
    void watch(std::function<void(bool plugged)> watcher) { watchers_.push_back(std::move(watcher)); }

    const std::vector<u8>& edid() const { return edid_; }
    void set_edid(const EdidDescription&);
    /// Served as they are, right or wrong.
    void set_edid_bytes(std::vector<u8> bytes) { edid_ = std::move(bytes); }

    /// SCDC answers only if the description has it.
    u8 scdc(u8 offset) const { return scdc_[offset]; }
    bool scrambling() const;
    bool high_tmds_clock_ratio() const;

private:
    bool i2c_start(u16 address, bool read) override;
    bool i2c_write(u8 byte) override;
    u8 i2c_read() override;
    void i2c_stop() override;
    void reset_scdc();

    Interrupt hot_plug_;
    bool plugged_;
    std::vector<std::function<void(bool)>> watchers_;

    std::vector<u8> edid_;
    bool has_scdc_ = false;
    std::array<u8, 256> scdc_{};

    u16 addressed_ = 0;
    bool offset_comes_next_ = false;
    u8 segment_ = 0;
    u8 edid_offset_ = 0;
    u8 scdc_offset_ = 0;
};

} // namespace vestrel::sim
