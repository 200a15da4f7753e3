// Models of the second-generation HDMI transmitter and of its DDC controller.
#include "sim/hardware/mediatek/second_generation.h"

#include <algorithm>

#include "base/math.h"
#include "sim/hardware/bits.h"

namespace vestrel::sim {

namespace {

namespace tx {
constexpr u32 video_config = 0x000, general_control = 0x004, packet_enables = 0x01c, packet_repeat = 0x020;
constexpr u32 interrupt_status = 0x1a8, interrupt_enable = 0x1b0, interrupt_clear = 0x1b8, video_mute = 0x1c8;
constexpr u32 audio_config = 0x400, n = 0x404, cts = 0x408, audio_control = 0x424, status = 0xc60;
/// Where the configuration register lies, by chip.
constexpr u32 config_on_mt8188 = 0xea0, config_on_mt8195 = 0x900;

constexpr u32 hdmi_mode = bit(3), scrambling = bit(4);
constexpr Field av_mute{1, 0};
constexpr u32 av_mute_cleared = 2;
constexpr u32 video_muted = bit(16);
constexpr u32 audio_started = bit(0);
/// The setup, mute and stop bits of `audio_control`, which all have to be clear for sound.
constexpr u32 audio_held = 0xe7;
constexpr u32 out_of_reset = bit(31);
/// In `status`.
constexpr unsigned plugged_shift = 4, present_shift = 5;
/// In `interrupt_status`: the plug and unplug sources of the hot-plug field.
constexpr u32 plug_sources = 0b0101, unplug_sources = 0b1010;
} // namespace tx

namespace bus {
constexpr u32 command = 0xc10, segment = 0xc18, state = 0xc68, data_port = 0xcac;
// `offset` is the first byte to access within the device, and `address` the device's seven-bit
// address.
constexpr Field operation{31, 28}, count{23, 16}, offset{15, 8}, address{7, 1};
enum Operation { read = 0x2, segment_read = 0x4, write = 0x7, set_up_read = 0x9, release = 0xa, abort = 0xf };
constexpr size_t fifo_size = 16;
/// In the status register that the controller shares with the transmitter.
constexpr unsigned fetched_shift = 16, busy_shift = 13;
/// In `state`.
constexpr unsigned held_low_shift = 11, not_acknowledged_shift = 10;
/// The words of the data port: a byte to queue (in bits 15:8), fetch the first, and drop it.
constexpr u32 queue_mask = 0xff00ff, queue_byte = 0xf40001, fetch_byte = 0xf40002, drop_byte = 0xf40004;
} // namespace bus

// `enables` and `repeat` are masks for the packet registers. Both bits of `enables` must be set
// for the frame to run.
struct FrameSlot {
    u8 type;
    u32 header;
    u32 enables;
    u32 repeat;
};

constexpr FrameSlot frame_slots[] = {
    {0x81, 0x174, 0x08000800, 0x800},
    {0x82, 0x024, 0x00010001, 0x001},
    {0x83, 0x054, 0x00020002, 0x002},
    {0x84, 0x040, 0x00040004, 0x004},
};

/// The header takes three bytes of its register; the payload's registers take four and three by turns.
MediatekHdmi::Infoframe gather_frame(const RegisterBlock& registers, u32 header)
{
    // The third header byte is the payload's length, to which come the three header bytes and the
    // checksum. A length of 13 makes 17 bytes, from five registers that give 3, 4, 3, 4 and 3.
    const size_t size = 4 + bits(registers[header], 23, 16);
    MediatekHdmi::Infoframe frame;
    for (u32 word = 0; frame.size() < size; ++word) {
        for (u32 byte = 0; byte < 3 + word % 2; ++byte)
            frame.push_back(bits(registers[header + 4 * word], 8 * byte + 7, 8 * byte));
    }
    // The last register may give more than is needed: a length of 25 makes 29 bytes, but nine
    // registers give 31.
    frame.resize(size);
    return frame;
}

HdmiSink& sink_of(const device_node& node)
{
    return *linked_model<HdmiSink>(node, "vestrel,sink");
}

// The DDC controller is a child node of the transmitter and has a clock of its own, though its
// registers lie in the transmitter's block.
const Clock* ddc_clock_of(const device_node& transmitter)
{
    return clock_of(*of_get_compatible_child(&transmitter, "mediatek,mt8195-hdmi-ddc"), nullptr);
}

const ModelFor<MediatekHdmi2> transmitter_model{"mediatek,mt8188-hdmi-tx", "mediatek,mt8195-hdmi-tx"};

} // namespace

MediatekDdc2::MediatekDdc2(RegisterBlock& registers, const Clock* clock, HdmiSink& sink)
    : registers_(registers), clock_(clock), done_([this] {
          // The whole transaction happens at the end of the wait, from the command register as it
          // then stands. While the line is held low nothing is sent, the FIFO stays as it is and
          // the host sees a missing acknowledge. The stop follows in every case, since
          // run_transaction leaves the bus open wherever it returns.
          not_acknowledged_ = held_low || !run_transaction(registers_[bus::command]);
          bus_.stop();
          busy_ = false;
      })
{
    sink.attach_to(bus_);
    registers.on_write(bus::command, [this](u32 command, u32) { start_operation(command); });
    registers.on_write(bus::data_port, [this](u32 value, u32) { use_data_port(value); });
    registers.on_read(bus::state, [this] {
        return held_low << bus::held_low_shift | not_acknowledged_ << bus::not_acknowledged_shift;
    });
}

// The transmitter merges these bits into its own status register. A fetched byte 0x5a during an
// operation gives 0x5a2000.
u32 MediatekDdc2::status() const
{
    return fetched_ << bus::fetched_shift | busy_ << bus::busy_shift;
}

void MediatekDdc2::start_operation(u32 command)
{
    if (!clock_ || !clock_->on())
        host::violation("a DDC operation is started without the controller's clock");

    switch (bus::operation.from(command)) {
    case bus::abort:
        // The bus is not touched before the timer ends, so a cancelled operation leaves no trace
        // on it. Abort is also the way out of an operation that is stuck, and it empties the FIFO
        // as the setup of a read does.
        done_.cancel();
        busy_ = false;
        [[fallthrough]];
    case bus::set_up_read:
        fifo_.clear();
        return;
    case bus::release:
        held_low = false;
        return;
    case bus::read:
    case bus::segment_read:
    case bus::write:
        busy_ = true;
        // The time grows with the count: 16 bytes take 19 times 90us, or 1710us. While stuck, the
        // timer is not started and the controller stays busy.
        if (!stuck)
            done_.start((3 + bus::count.from(command)) * 90us);
        return;
    default:
        host::violation("the DDC command %#x is unknown", command);
    }
}

void MediatekDdc2::use_data_port(u32 value)
{
    // The byte to queue sits between the two parts that the mask compares: 0xf4a001 queues 0xa0.
    const bool queues = (value & bus::queue_mask) == bus::queue_byte;
    if (queues && fifo_.size() < bus::fifo_size)
        fifo_.push_back(bits(value, 15, 8));
    else if (value == bus::fetch_byte && !fifo_.empty())
        fetched_ = fifo_.front();
    else if (value == bus::drop_byte && !fifo_.empty())
        fifo_.pop_front();
    else
        host::violation("the DDC data port is given %#x with %zu bytes in the FIFO", value, fifo_.size());
}

/// Returns whether all was acknowledged.
bool MediatekDdc2::run_transaction(u32 command)
{
    constexpr u8 segment_pointer = 0x30;
    const u32 operation = bus::operation.from(command);
    const u8 address = bus::address.from(command);
    const u32 count = bus::count.from(command);
    // Emptying the FIFO here leaves it free for the bytes of a read. A write must find exactly as
    // many bytes queued as its count says, and a read must find none left over.
    const std::deque<u8> queued = std::exchange(fifo_, {});
    if (count > bus::fifo_size || queued.size() != (operation == bus::write ? count : 0))
        host::violation("the DDC command %#x finds %zu bytes in the FIFO", command, queued.size());

    // The segment goes out first, with no stop after it, so that the start below is a repeated
    // one; a stop would end the transaction that the segment belongs to.
    if (operation == bus::segment_read &&
        !(bus_.start(segment_pointer, false) && bus_.write(bits(registers_[bus::segment], 15, 8))))
        return false;
    // Reads and writes both begin by writing the offset. A read then starts again in the other
    // direction.
    if (!bus_.start(address, false) || !bus_.write(bus::offset.from(command)))
        return false;
    if (operation == bus::write)
        return std::ranges::all_of(queued, [this](u8 byte) { return bus_.write(byte); });

    if (!bus_.start(address, true))
        return false;
    while (fifo_.size() < count)
        fifo_.push_back(bus_.read());
    return true;
}

MediatekHdmi2::MediatekHdmi2(device_node& node)
    : MediatekHdmi(node), ddc(registers, ddc_clock_of(node), sink_of(node)), sink_(sink_of(node)),
      interrupt_(node),
      config_offset_(of_device_is_compatible(&node, "mediatek,mt8188-hdmi-tx") ? tx::config_on_mt8188
                                                                               : tx::config_on_mt8195)
{
    sink_of(node).watch([this](bool) { sense_change(); });
    // The presence bit needs the plug as well: a sink that is plugged and present adds 0x30, one
    // that is only plugged 0x10.
    registers.on_read(tx::status, [this] {
        return ddc.status() | sink_.plugged() << tx::plugged_shift |
               (sink_.plugged() && sink_present_) << tx::present_shift;
    });
    registers.on_write(tx::interrupt_enable, [this](u32, u32) { update_interrupt(); });
    // Each 1 that is written clears a source. The line falls only when no enabled source is left.
    registers.on_write(tx::interrupt_clear, [this](u32 sources, u32) {
        registers.set_bits(tx::interrupt_status, sources, false);
        update_interrupt();
    });
    registers.on_write(tx::packet_enables,
                       [this](u32 value, u32 previous) { switch_infoframes(value, previous); });
    registers.on_write(config_offset_, [this](u32 value, u32 previous) {
        // Counts the times that the transmitter is let out of reset, which are rising edges of the
        // bit; writing it again while it is set adds nothing.
        resets_ += (value & ~previous & tx::out_of_reset) != 0;
    });
}

// The mute field must read exactly 2, so a host that has never cleared the mute gets no picture.
// The sink's scrambling and its high clock ratio must both agree with the transmitter's scrambling
// bit, whether that is on or off.
bool MediatekHdmi2::shows_picture() const
{
    const bool scrambles = registers[tx::video_config] & tx::scrambling;
    return link_runs({"hdcp", "hdcp24m", "hdmi-split", "bus"}) &&
           registers[config_offset_] & tx::out_of_reset && !(registers[tx::video_mute] & tx::video_muted) &&
           tx::av_mute.from(registers[tx::general_control]) == tx::av_mute_cleared &&
           sink_.scrambling() == scrambles && sink_.high_tmds_clock_ratio() == scrambles;
}

// Any one of the held bits is enough to silence the sound, as is an N of 0.
bool MediatekHdmi2::plays_audio() const
{
    return shows_picture() && registers[tx::video_config] & tx::hdmi_mode &&
           registers[tx::audio_config] & tx::audio_started &&
           !(registers[tx::audio_control] & tx::audio_held) && registers[tx::n] != 0;
}

MediatekHdmi::AudioClock MediatekHdmi2::audio_clock() const
{
    return {.n = registers[tx::n], .cts = registers[tx::cts]};
}

// A change of presence raises the sources for the state of the plug, so a plugged sink that goes
// absent reports a plug again. The host has to read the status register to tell the difference.
void MediatekHdmi2::set_sink_present(bool present)
{
    sink_present_ = present;
    sense_change();
}

// Sources add up until the host clears them: a plug and then an unplug, neither cleared, leave
// 0b1111.
void MediatekHdmi2::sense_change()
{
    registers.set_bits(tx::interrupt_status, sink_.plugged() ? tx::plug_sources : tx::unplug_sources);
    update_interrupt();
}

// The line follows the level, so enabling a source that is already pending raises it at once.
void MediatekHdmi2::update_interrupt()
{
    interrupt_.set(registers[tx::interrupt_status] & registers[tx::interrupt_enable]);
}

// A frame starts when the second of its enable bits comes on, and stops when either goes off. For
// 0x82, writing 0x00010000 is not enough and 0x00010001 starts it. The repeat bit, the header and
// the payload are read at that moment, so they have to be written before; later changes show only
// after the frame is switched off and on.
void MediatekHdmi2::switch_infoframes(u32 enables, u32 previous)
{
    for (const FrameSlot& slot : frame_slots) {
        if ((enables & slot.enables) != slot.enables)
            stop_infoframe(slot.type);
        else if ((previous & slot.enables) != slot.enables && registers[tx::packet_repeat] & slot.repeat)
            start_infoframe(slot.type, gather_frame(registers, slot.header));
    }
}

} // namespace vestrel::sim
