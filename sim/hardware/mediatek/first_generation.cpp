// Models of the first-generation HDMI transmitter, its DDC and CEC controllers and its secure firmware.
#include "sim/hardware/mediatek/first_generation.h"

#include <numeric>

#include "base/math.h"
#include "platform/host/firmware/smccc.h"

namespace vestrel::sim {

namespace {

namespace tx {
constexpr u32 av_mute = 0x034, audio_setup = 0x160, audio_mute = 0x17c, ncts_port = 0x184, frame_port = 0x188;
constexpr u32 frame_version = 0x19c, frame_type = 0x1a0, frame_length = 0x1a4, audio_packets = 0x1b0;
constexpr u32 video = 0x390;

constexpr u32 video_enabled = bit(7);
constexpr u32 audio_muted = bit(0), audio_packets_off = bit(6), audio_setting_up = bit(0);
constexpr u32 av_mute_sent = bit(7);
// The host unmutes in two writes: 1 in this field, which is 0x20 in the register, and then 2,
// which is 0x40.
constexpr Field unmute{6, 5};
constexpr u32 unmute_armed = 0b01, unmute_sent = 0b10;
} // namespace tx

/// The transmitter's pair of words in the system registers, from where its node says that they lie.
namespace system {
constexpr u32 power = 0x0, config = 0x4;
/// Powered, and out of reset.
constexpr u32 power_mask = 0x7, powered = 0x5;
constexpr u32 writable = bit(31);
/// Of a chip that is unlocked through the system registers rather than by the secure firmware.
constexpr u32 locked = bit(15);
} // namespace system

constexpr SecureCall open_registers{0x82000001, {0x14000904, 0x80000000}};

struct FrameSlot {
    u8 type;
    u32 offset;
    u32 enable;
};

// Three slots share the register 0x01c, so its offset alone does not tell which frame a write is
// about; the enable bits do.
constexpr FrameSlot frame_slots[] = {
    {0x81, 0x158, bit(0)}, {0x82, 0x01c, bit(6)}, {0x83, 0x01c, bit(3)}, {0x84, 0x01c, bit(5)}};

namespace ddc {
constexpr u32 setup = 0x0, control = 0x4, data = 0x8;
constexpr Field divider{27, 16};
/// The bits of `setup` that a command needs, and their values.
constexpr u32 ready_mask = 0x80000003, ready = 0x3;
// `last_index` holds the number of bytes less one, so its three bits stand for 1 to 8 bytes.
// `acknowledges` has a bit for each of them, with the first byte's lowest.
constexpr Field go{0}, command{6, 4}, last_index{10, 8}, acknowledges{23, 16};
enum Command { start = 1, write, stop, read_last, read };
} // namespace ddc

// Takes the first byte as the highest: 00 18 00 gives 0x1800, or 6144. Four bytes fill the result,
// and a fifth would push the first one out.
u32 big_endian(Bytes bytes)
{
    return std::accumulate(bytes.begin(), bytes.end(), 0U,
                           [](u32 value, u8 byte) { return value << 8 | byte; });
}

/// Only its hot-plug register, which is the stand-in driver's invention: the level, and a latched change.
class MediatekCec : public Model {
    static constexpr u32 hot_plug = 0x0;
    /// Written 1 to acknowledge.
    static constexpr u32 latched_change = bit(1);

public:
    explicit MediatekCec(device_node& node) : registers_(node), interrupt_(node)
    {
        HdmiSink& sink = *linked_model<HdmiSink>(node, "vestrel,sink");
        // Plugging and unplugging both raise the line, and the line itself serves as the latch.
        // After a plug the register reads 3, and 1 once the host has written bit 1; after an
        // unplug it reads 2, and then 0.
        sink.watch([this](bool) { interrupt_.set(true); });
        registers_.on_read(hot_plug, [&sink, this] {
            return u32{sink.plugged()} | (interrupt_.asserted() ? latched_change : 0);
        });
        registers_.on_write(hot_plug, [this](u32 value, u32) {
            if (value & latched_change)
                interrupt_.set(false);
        });
    }

private:
    RegisterBlock registers_;
    Interrupt interrupt_;
};

const ModelFor<MediatekSystemRegisters> system_model{"vestrel,mediatek-system-registers"};
const ModelFor<MediatekSecureFirmware> firmware_model{"vestrel,mediatek-secure-firmware"};
const ModelFor<MediatekHdmi1> transmitter_model{"mediatek,mt2701-hdmi", "mediatek,mt8167-hdmi",
                                                "mediatek,mt8173-hdmi"};
const ModelFor<MediatekDdc1> ddc_model{"mediatek,mt8173-hdmi-ddc"};
const ModelFor<MediatekCec> cec_model{"mediatek,mt8173-cec"};

} // namespace

MediatekSecureFirmware::MediatekSecureFirmware(device_node&)
{
    // Every call is recorded, the refused ones too. Once the registers are opened they stay so,
    // since a later unknown call only ORs in false.
    host::provide_secure_monitor([this](const SecureCall& call) {
        calls_.push_back(call);
        const bool known = call == open_registers;
        hdmi_opened_ |= known;
        return known ? 0 : SMCCC_NOT_SUPPORTED;
    });
}

MediatekHdmi1::MediatekHdmi1(device_node& node) : MediatekHdmi(node)
{
    for (const FrameSlot& slot : frame_slots) {
        // The handler may keep a reference to the slot because the table is static. It passes on
        // the offset, by which switch_infoframes finds all the slots of that register.
        registers.on_write(slot.offset, [this, &slot](u32 value, u32 previous) {
            switch_infoframes(slot.offset, value, previous);
        });
    }
    // Writing the type begins a new payload, so it has to come before the bytes for the port; a
    // later write of it would throw them away.
    registers.on_write(tx::frame_type, [this](u32, u32) { frame_bytes_.clear(); });
    registers.on_write(tx::frame_port, [this](u32 byte, u32) {
        if (unlocked())
            frame_bytes_.push_back(byte);
    });
    registers.on_write(tx::ncts_port, [this](u32 byte, u32) { take_ncts_byte(byte); });
    registers.on_write(tx::av_mute, [this](u32 value, u32 previous) { follow_av_mute(value, previous); });
}

// The mt2701 is opened by a clear lock bit in its system registers, the other chips by the
// firmware call. Either way the configuration word must also have its writable bit set, and the
// low three power bits must read exactly 5: with 7 the transmitter still counts as locked.
bool MediatekHdmi1::unlocked() const
{
    const RegisterBlock& words =
        linked_model<MediatekSystemRegisters>(node_, "mediatek,syscon-hdmi")->registers;
    const u32 base = node_.cells("mediatek,syscon-hdmi").at(1);
    const bool opened = of_device_is_compatible(&node_, "mediatek,mt2701-hdmi")
                            ? !(words[base + system::config] & system::locked)
                            : linked_model<MediatekSecureFirmware>(node_, "vestrel,firmware")->hdmi_opened();
    return opened && words[base + system::config] & system::writable &&
           (words[base + system::power] & system::power_mask) == system::powered;
}

bool MediatekHdmi1::shows_picture() const
{
    return unlocked() && link_runs({"pll", "pixel"}) && registers[tx::video] & tx::video_enabled &&
           !av_muted_;
}

// Sound needs a picture first, so AV mute and a locked transmitter silence it too. N is nonzero
// only after a whole regeneration packet with such a value has come through the port; CTS is not
// looked at.
bool MediatekHdmi1::plays_audio() const
{
    return shows_picture() && link_runs({"bclk", "spdif"}) && audio_clock_.n != 0 &&
           !(registers[tx::audio_mute] & tx::audio_muted) &&
           !(registers[tx::audio_packets] & tx::audio_packets_off) &&
           !(registers[tx::audio_setup] & tx::audio_setting_up);
}

void MediatekHdmi1::switch_infoframes(u32 offset, u32 value, u32 previous)
{
    for (const FrameSlot& slot : frame_slots) {
        // Only a bit that changes counts. Writing 0x48 over 0x40 at 0x01c starts frame 0x83 and
        // leaves 0x82 as it was; writing 0x48 again does nothing.
        if (slot.offset != offset || !((value ^ previous) & slot.enable))
            continue;
        if (!(value & slot.enable)) {
            stop_infoframe(slot.type);
            continue;
        }
        // The frame is put together at the moment of enabling, so header and payload must be
        // written by then. The payload bytes are copied and kept: switching the slot off and on
        // again sends them once more, until the type is next written.
        Infoframe frame;
        for (const u32 header_register : {tx::frame_type, tx::frame_version, tx::frame_length})
            frame.push_back(registers[header_register]);
        frame.insert(frame.end(), frame_bytes_.begin(), frame_bytes_.end());
        start_infoframe(slot.type, std::move(frame));
    }
}

// An audio clock regeneration packet: three bytes of header, CTS in four and N in three.
void MediatekHdmi1::take_ncts_byte(u8 byte)
{
    if (!unlocked())
        return;
    ncts_bytes_.push_back(byte);
    // The view reads from ncts_bytes_ itself, so both numbers are taken before the clear. With CTS
    // bytes 00 01 22 0a and N bytes 00 18 00, CTS is 74250 and N is 6144. Only the tenth byte
    // empties the buffer, so the bytes of a packet that broke off count towards the next.
    if (const Bytes packet = ncts_bytes_; packet.size() == 10) {
        audio_clock_ = {.n = big_endian(packet.last(3)), .cts = big_endian(packet.subspan(3, 4))};
        ncts_bytes_.clear();
    }
}

// Muting takes a rising edge of its bit, while unmuting takes a step of the field from 1 straight
// to 2. A write that passes through 0 or 3 in between leaves the mute on. If one write does both,
// as 0xc0 after 0x20, the unmute comes last and wins.
void MediatekHdmi1::follow_av_mute(u32 value, u32 previous)
{
    if (value & ~previous & tx::av_mute_sent)
        av_muted_ = true;
    if (tx::unmute.from(previous) == tx::unmute_armed && tx::unmute.from(value) == tx::unmute_sent)
        av_muted_ = false;
}

MediatekDdc1::MediatekDdc1(device_node& node) : registers(node)
{
    linked_model<HdmiSink>(node, "vestrel,sink")->attach_to(bus_);
    // A node that names no clock counts as clocked.
    registers.needs("its clock", [clock = clock_of(node, nullptr)] { return !clock || clock->on(); });
    registers.on_write(ddc::control, [this](u32 value, u32 previous) {
        // A command starts on the rising edge of `go`. finish_command clears the bit, which lets
        // the next write start another; while a command is under way, writes that keep the bit set
        // start nothing.
        if (!ddc::go.from(value & ~previous))
            return;
        if ((registers[ddc::setup] & ddc::ready_mask) != ddc::ready ||
            !ddc::divider.from(registers[ddc::setup]))
            host::violation("a DDC command is started on a controller that is not set up");
        commands_.push_back(ddc::command.from(value));
        if (!stuck)
            done_.start(5us);
    });
}

// Runs when the 5us are over, and only then reads the command, the count and the data from the
// registers. The host must therefore leave them alone until `go` reads 0.
void MediatekDdc1::finish_command()
{
    const u32 control = registers[ddc::control];
    const u32 command = ddc::command.from(control);
    const u32 count = ddc::last_index.from(control) + 1;

    u8 acknowledges = 0;
    if (command == ddc::write)
        acknowledges = send(count);
    else if (command == ddc::read || command == ddc::read_last)
        acknowledges = receive(count, command == ddc::read) ^ garbled_acknowledges;
    else if (command == ddc::stop)
        bus_.stop();
    // A start command sends nothing yet. It marks the first byte of a write that follows directly
    // as the address, and any other command in between takes the mark away.
    address_comes_next_ = command == ddc::start;

    const Bits outcome = ddc::go(0) | ddc::acknowledges(acknowledges);
    registers.set(ddc::control, (control & ~outcome.mask) | outcome.value);
}

// Sends the lowest byte of the data words first. After a start, two bytes from 0x00a0 address
// device 0x50 for writing and then write 0x00; if both are acknowledged, the result is 0b11. A
// refused byte leaves its bit clear and does not end the loop.
u8 MediatekDdc1::send(u32 count)
{
    const u64 bytes = u64{registers[ddc::data + 4]} << 32 | registers[ddc::data];
    u8 acknowledges = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8 byte = bytes >> (8 * i);
        const bool is_address = i == 0 && address_comes_next_;
        acknowledges |= (is_address ? bus_.start(byte >> 1, byte & 1) : bus_.write(byte)) << i;
    }
    return acknowledges;
}

// Both data words are replaced, and bytes beyond the count read as 0. The result has a one for
// each byte that the host acknowledges: 0xff for eight bytes with the last acknowledged, 0x7f
// without, and 0 for a single last byte.
u8 MediatekDdc1::receive(u32 count, bool acknowledge_last)
{
    u64 bytes = 0;
    for (u32 i = 0; i < count; ++i)
        bytes |= u64{bus_.read()} << (8 * i);
    registers.set(ddc::data, low_32_bits(bytes));
    registers.set(ddc::data + 4, high_32_bits(bytes));
    return bit(acknowledge_last ? count : count - 1) - 1;
}

} // namespace vestrel::sim
