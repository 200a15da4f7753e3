// The model of an HDMI monitor's DDC side.
#include "sim/hardware/display/hdmi_sink.h"

namespace vestrel::sim {

namespace {

// Answers for a monitor at three I2C addresses. i2c_start() notes the address, the first byte
// written after it sets that address's offset or the segment, and later reads and writes go on
// from there. The offsets outlast a stop; the segment does not. Plugging or unplugging resets the
// SCDC registers and tells the interrupt and the watchers.
constexpr u16 segment_pointer_address = 0x30;
constexpr u16 edid_address = 0x50;
constexpr u16 scdc_address = 0x54;

constexpr u8 scdc_sink_version = 0x01;
constexpr u8 scdc_source_version = 0x02;
constexpr u8 scdc_tmds_config = 0x20;
constexpr u8 scdc_scrambler_status = 0x21;
/// In the TMDS configuration.
constexpr u8 scrambling_enable = 0x01, clock_ratio_one_in_40 = 0x02;

const ModelFor<HdmiSink> hdmi_sink_model{"vestrel,hdmi-sink"};

} // namespace

HdmiSink::HdmiSink(device_node& node)
    : hot_plug_(node), plugged_(!node.properties.contains("vestrel,unplugged"))
{
    const auto names = node.strings("vestrel,edid");
    set_edid(named_edid(names.empty() ? "hdmi-1080p" : names.front()));
    reset_scdc();
    if (auto* bus = find_model<I2cBus>(node.parent))
        attach_to(*bus);
}

void HdmiSink::attach_to(I2cBus& bus)
{
    for (const u16 address : {segment_pointer_address, edid_address, scdc_address})
        bus.attach(address, *this);
}

void HdmiSink::set_plugged(bool plugged)
{
    // Setting the state it already has pulses nothing and calls no watcher.
    if (std::exchange(plugged_, plugged) == plugged)
        return;
    // Done before the pulse and the watchers, so that they find the settings already cleared.
    reset_scdc();
    hot_plug_.pulse();
    for (const auto& watcher : watchers_)
        watcher(plugged);
}

void HdmiSink::set_edid(const EdidDescription& description)
{
    edid_ = build_edid(description);
    has_scdc_ = description.hdmi && description.scdc;
}

bool HdmiSink::scrambling() const
{
    return scdc_[scdc_tmds_config] & scrambling_enable;
}

bool HdmiSink::high_tmds_clock_ratio() const
{
    return scdc_[scdc_tmds_config] & clock_ratio_one_in_40;
}

void HdmiSink::reset_scdc()
{
    scdc_ = {};
    scdc_[scdc_sink_version] = 1;
}

bool HdmiSink::i2c_start(u16 address, bool read)
{
    addressed_ = address;
    // A repeated start counts too: to read from an offset, write it, start again for reading and
    // go on.
    offset_comes_next_ = true;
    // The segment pointer can only be written.
    if (address == segment_pointer_address && read)
        return false;
    return plugged_ && (address != scdc_address || has_scdc_);
}

bool HdmiSink::i2c_write(u8 byte)
{
    if (std::exchange(offset_comes_next_, false)) {
        (addressed_ == scdc_address   ? scdc_offset_
         : addressed_ == edid_address ? edid_offset_
                                      : segment_) = byte;
        return plugged_;
    }
    // The EDID's memory is protected, and so is most of the SCDC.
    if (addressed_ != scdc_address)
        return false;
    // Writes to other offsets are acknowledged and dropped, but still move the offset on.
    if (scdc_offset_ == scdc_source_version || scdc_offset_ == scdc_tmds_config)
        scdc_[scdc_offset_] = byte;
    // Comes after the store, so that the status follows the enable bit just written.
    scdc_[scdc_scrambler_status] = scrambling();
    ++scdc_offset_;
    return plugged_;
}

u8 HdmiSink::i2c_read()
{
    if (!plugged_)
        return 0xff;
    if (addressed_ == scdc_address)
        return scdc_[scdc_offset_++];
    // Segment 1 with offset 0 is byte 256. The offset wraps at 256 without moving to the next
    // segment, and beyond the last byte 0xff is read.
    const size_t position = size_t{segment_} * 256 + edid_offset_++;
    return position < edid_.size() ? edid_[position] : 0xff;
}

void HdmiSink::i2c_stop()
{
    // A segment therefore holds only if the read follows by repeated start.
    segment_ = 0;
}

} // namespace vestrel::sim
