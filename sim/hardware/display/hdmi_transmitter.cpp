// The HDMI transmitter's registers, its DDC controller and its link to a PHY.
#include "sim/hardware/display/hdmi_transmitter.h"

#include <ostream>

namespace vestrel::sim {
namespace {

constexpr u32 identity = 0x00, pending_events = 0x01, enabled_events = 0x02, cable = 0x03;
constexpr u32 video_control = 0x10, link = 0x11, tmds_khz = 0x1c;
constexpr u32 phy_control = 0x20, phy_address = 0x21, phy_data = 0x22, phy_target = 0x24;
constexpr u32 ddc_address = 0x30, ddc_length = 0x31, ddc_command = 0x32, ddc_buffer = 0x100;

constexpr u8 hot_plug_event = 0x01, ddc_event = 0x02;
constexpr u8 ddc_read = 0x01, ddc_stop = 0x02, ddc_refused = 0x40, ddc_busy = 0x80;
constexpr u8 phy_reset = 0x04;
constexpr u8 link_scrambling = 0x01, link_fortieth = 0x02;
constexpr u8 address_of_phy = 0x69;
constexpr Duration ddc_byte_time = 90us;

} // namespace

// Searches the child nodes until one has a sink, then keeps it. While there is none, a later call
// searches again. The loop ends once sink_ is set, so the watch is registered only once.
HdmiSink* HdmiTransmitter::sink()
{
    for (auto child = node_.children.begin(); !sink_ && child != node_.children.end(); ++child) {
        sink_ = find_model<HdmiSink>(*child);
        if (!sink_)
            continue;
        sink_->watch([this](bool now_plugged) {
            raise(hot_plug_event);
            cable_changed(now_plugged);
        });
    }
    return sink_;
}

bool HdmiTransmitter::plugged()
{
    return sink() && sink_->plugged();
}

// The byte at the lowest offset is the least significant: 0x80 at 0x16 and 0x07 at 0x17 give a
// width of 0x0780, or 1920.
u32 HdmiTransmitter::value_at(u32 offset, u32 size) const
{
    u32 value = 0;
    for (u32 i = 0; i < size; ++i)
        value |= u32{bytes_[offset + i]} << 8 * i;
    return value;
}

std::optional<HdmiTransmitter::Video> HdmiTransmitter::video() const
{
    if (!(bytes_[video_control] & 1) || !sink_decodes())
        return std::nullopt;
    return Video{.width = value_at(0x16, 2),
                 .height = value_at(0x18, 2),
                 .tmds_khz = value_at(tmds_khz, 4),
                 .input_format = value_at(0x12, 2),
                 .output_format = value_at(0x14, 2)};
}

void HdmiTransmitter::wipe_transmitter()
{
    bytes_ = {};
    phy_registers_.clear();
    // A message still under way would otherwise finish later and put its status and event into the
    // wiped registers.
    ddc_timer_.cancel();
    update_interrupt();
}

u8 HdmiTransmitter::read_transmitter(u32 offset)
{
    // Asked at every offset, not just for the cable, because the first call is what hooks up the
    // watch on the sink.
    const bool sink_plugged = plugged();
    if (offset == identity)
        return 'H';
    return offset == cable ? sink_plugged : bytes_.at(offset);
}

void HdmiTransmitter::write_transmitter(u32 offset, u8 value)
{
    sink();
    const u8 previous = std::exchange(bytes_.at(offset), value);
    switch (offset) {
    case pending_events:
        // Writing 1 clears an event: with 0x03 pending, a write of 0x01 leaves 0x02. The exchange
        // above has already stored the raw value, so the result is worked out from the previous
        // one.
        bytes_[offset] = previous & ~value;
        break;
    case video_control:
        if ((value ^ previous) & 1)
            record_event(value & 1 ? "hdmi video on" : "hdmi video off");
        break;
    case phy_control:
        if (value & phy_reset)
            phy_registers_.clear();
        break;
    case phy_target:
        // Writing the target register is what sends the word, so the PHY's address and both data
        // bytes must be in place before it. 0x34 at 0x22 and 0x12 at 0x23 are stored as 0x1234.
        if (bytes_[phy_address] == address_of_phy)
            phy_registers_[value] = value_at(phy_data, 2);
        break;
    case ddc_command:
        bytes_[offset] |= ddc_busy;
        // The extra byte is the address, so a length of 2 takes 270 us. The message runs only when
        // the timer ends, with the registers as they stand then.
        ddc_timer_.start(ddc_byte_time * (bytes_[ddc_length] + 1));
        break;
    }
    update_interrupt();
}

/// Above 340 MHz, HDMI 2.0 has the link scrambled and its clock at a fortieth of the TMDS rate, and the
/// sink is told of both over SCDC.
bool HdmiTransmitter::sink_decodes() const
{
    constexpr u32 highest_plain_khz = 340'000;
    const bool scrambles = bytes_[link] & link_scrambling, fortieth = bytes_[link] & link_fortieth;
    if (value_at(tmds_khz, 4) > highest_plain_khz && !(scrambles && fortieth))
        return false;
    // Without a plugged sink nothing can disagree. A plugged one must match in both settings at
    // low rates too, so scrambling that the sink was not told of also means no video.
    return !sink_ || !sink_->plugged() ||
           (sink_->scrambling() == scrambles && sink_->high_tmds_clock_ratio() == fortieth);
}

bool HdmiTransmitter::run_ddc_message()
{
    const bool reading = bytes_[ddc_command] & ddc_read;
    if (!I2cBus::start(bytes_[ddc_address], reading))
        return false;
    // The length is a single byte, so the span ends at 0x1fe at the latest and stays inside the
    // registers. A length of 0 sends just the address.
    for (u8& byte : std::span{bytes_}.subspan(ddc_buffer, bytes_[ddc_length])) {
        if (reading)
            byte = I2cBus::read();
        else if (!I2cBus::write(byte))
            return false;
    }
    return true;
}

void HdmiTransmitter::finish_ddc_message()
{
    const bool answered = run_ddc_message();
    // An answered message without the stop bit leaves the target addressed, so the next one begins
    // with a repeated START. A refused message always frees the bus.
    if (!answered || bytes_[ddc_command] & ddc_stop)
        I2cBus::stop();
    // Replaces the whole command, the busy bit included, before the event is raised, so that an
    // interrupt handler finds the result ready.
    bytes_[ddc_command] = answered ? 0 : ddc_refused;
    raise(ddc_event);
}

void HdmiTransmitter::raise(u8 event)
{
    bytes_[pending_events] |= event;
    update_interrupt();
}

void HdmiTransmitter::update_interrupt()
{
    const bool level = bytes_[pending_events] & bytes_[enabled_events];
    if (std::exchange(interrupting_, level) != level)
        transmitter_interrupt(level);
}

std::ostream& operator<<(std::ostream& out, const HdmiTransmitter::Video& video)
{
    return out << host::format("%ux%u at %u kHz, %#x to %#x", video.width, video.height, video.tmds_khz,
                               video.input_format, video.output_format);
}

} // namespace vestrel::sim
