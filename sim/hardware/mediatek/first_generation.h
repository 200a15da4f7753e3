// The first-generation HDMI transmitter and the blocks round it. The DDC and CEC controllers find their
// sink through the property "vestrel,sink".
#pragma once

#include "platform/include/smccc.h"
#include "sim/hardware/display/hdmi_sink.h"
#include "sim/hardware/mediatek/transmitter.h"

namespace vestrel::sim {

/// The system controller only remembers what is written.
class MediatekSystemRegisters : public Model {
public:
    explicit MediatekSystemRegisters(device_node& node) : registers(node) {}

    RegisterBlock registers;
};

/// Knows one call: that which opens the transmitter's registers to the normal world.
class MediatekSecureFirmware : public Model {
public:
    explicit MediatekSecureFirmware(device_node&);

    const std::vector<SecureCall>& calls() const { return calls_; }
    bool hdmi_opened() const { return hdmi_opened_; }

private:
    std::vector<SecureCall> calls_;
    bool hdmi_opened_ = false;
};

/// Its byte ports hear nothing while it is locked.
class MediatekHdmi1 : public MediatekHdmi {
public:
    explicit MediatekHdmi1(device_node&);

    bool unlocked() const;
    bool shows_picture() const override;
    bool plays_audio() const override;
    AudioClock audio_clock() const override { return audio_clock_; }

private:
    void switch_infoframes(u32 offset, u32 value, u32 previous);
    void take_ncts_byte(u8);
    void follow_av_mute(u32 value, u32 previous);

    std::vector<u8> frame_bytes_;
    std::vector<u8> ncts_bytes_;
    AudioClock audio_clock_;
    bool av_muted_ = false;
};

class MediatekDdc1 : public Model {
public:
    explicit MediatekDdc1(device_node&);

    /// The codes of the commands that have been started.
    const std::vector<u32>& commands() const { return commands_; }

    RegisterBlock registers;
    /// While set, no command ends.
    bool stuck = false;
    /// Bits that come out wrong in the acknowledge field of a read.
    u8 garbled_acknowledges = 0;

private:
    void finish_command();
    u8 send(u32 count);
    u8 receive(u32 count, bool acknowledge_last);

    I2cBus bus_;
    std::vector<u32> commands_;
    bool address_comes_next_ = false;
    Timer done_{[this] { finish_command(); }};
};

} // namespace vestrel::sim
