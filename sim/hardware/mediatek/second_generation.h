// The second-generation HDMI transmitter, with the DDC controller that lies in its registers. It finds
// its sink through the property "vestrel,sink".
#pragma once

#include <deque>

#include "sim/hardware/display/hdmi_sink.h"
#include "sim/hardware/mediatek/transmitter.h"

namespace vestrel::sim {

/// Each of its reads and writes is a whole transaction, from the START to the STOP.
class MediatekDdc2 : Pinned {
public:
    MediatekDdc2(RegisterBlock&, const Clock*, HdmiSink&);

    /// Its bits of the status register that it shares with the transmitter.
    u32 status() const;

    /// While set, a transaction ends only when it is aborted.
    bool stuck = false;
    /// Until the bus is released, nothing on it answers.
    bool held_low = false;

private:
    void start_operation(u32 command);
    void use_data_port(u32 value);
    bool run_transaction(u32 command);

    RegisterBlock& registers_;
    const Clock* clock_;
    I2cBus bus_;
    std::deque<u8> fifo_;
    u8 fetched_ = 0;
    bool busy_ = false;
    bool not_acknowledged_ = false;
    Timer done_;
};

class MediatekHdmi2 : public MediatekHdmi {
public:
    explicit MediatekHdmi2(device_node&);

    /// Also needs the source and the sink to agree on scrambling and on the clock ratio.
    bool shows_picture() const override;
    bool plays_audio() const override;
    AudioClock audio_clock() const override;

    /// A sink may raise hot-plug detect alone, without the second sign of its presence.
    void set_sink_present(bool);
    int resets() const { return resets_; }

    MediatekDdc2 ddc;

private:
    void sense_change();
    void update_interrupt();
    void switch_infoframes(u32 enables, u32 previous);

    const HdmiSink& sink_;
    Interrupt interrupt_;
    u32 config_offset_;
    bool sink_present_ = true;
    int resets_ = 0;
};

} // namespace vestrel::sim
