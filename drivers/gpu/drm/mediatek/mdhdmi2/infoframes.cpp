// The packet registers of the second-generation transmitter, one set for each kind of infoframe.
#include <algorithm>

#include "base/math.h"
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

// Describes one register set: a header register, then two registers for each subpacket. With three
// subpackets that makes seven registers in a row.
struct PacketSlot {
    Packet packet;
    Register header;
    /// A subpacket is seven bytes, four in one register and three in the next.
    u32 subpackets;
    /// How much of a packed frame is sent; zeros take the place of the rest.
    size_t frame_bytes;
};

constexpr PacketSlot avi_slot{Packet::avi, avi_header, 3, avi_infoframe_size};
constexpr PacketSlot spd_slot{Packet::spd, spd_header, 4, spd_infoframe_size};
// Nine bytes are the three of the header, the checksum and five bytes of data. The two subpackets
// have room for 14, so the remainder is filled with zeros.
constexpr PacketSlot audio_slot{Packet::audio, audio_header, 2, 9};
constexpr PacketSlot vendor_slot{Packet::vendor, vendor_header, 4, vendor_infoframe_max_size};

u32 repeat_bit(Packet packet)
{
    return bit(std::to_underlying(packet));
}

// Each packet has two enable bits, 16 apart. A packet numbered 2 gives 0x00040004. Numbers must
// stay below 16, or the upper bit would be shifted out.
u32 enable_bits(Packet packet)
{
    return repeat_bit(packet) << 16 | repeat_bit(packet);
}

Result<> clear_infoframe(drm_bridge& bridge, const PacketSlot& slot)
{
    regmap& regs = *tx_of(bridge).regs;
    regs.clear_bits(packet_enables, enable_bits(slot.packet));
    regs.clear_bits(packet_repeat, repeat_bit(slot.packet));
    return {};
}

Result<> write_infoframe(drm_bridge& bridge, const PacketSlot& slot, Bytes frame)
{
    // The packet is stopped before its registers change, so that a mix of old and new bytes is not
    // sent.
    TRY(clear_infoframe(bridge, slot));

    regmap& regs = *tx_of(bridge).regs;
    Register next = slot.header;
    Bytes unsent = frame.first(std::min(frame.size(), slot.frame_bytes));
    const auto send = [&](size_t count) {
        // Once the frame runs out, count becomes 0 and word_of gives 0, which overwrites what a
        // longer frame left behind. For audio the calls send 3, 4, 2, 0 and 0 bytes to five
        // registers.
        count = std::min(count, unsent.size());
        regs.write(next, word_of(unsent.first(count)));
        unsent = unsent.subspan(count);
        next = next + 4;
    };
    // The checksum counts as the first byte of the payload.
    send(offsetof(InfoframeHeader, checksum));
    for (u32 i = 0; i < slot.subpackets; ++i) {
        send(4);
        send(3);
    }
    start_packet(regs, slot.packet);
    return {};
}

} // namespace

void start_packet(regmap& regs, Packet packet)
{
    // Repeat is set before the packet is enabled; clear_infoframe goes the other way and drops the
    // enable first.
    regs.set_bits(packet_repeat, repeat_bit(packet));
    regs.set_bits(packet_enables, enable_bits(packet));
}

Result<> mdhdmi2_hdmi_clear_avi_infoframe(drm_bridge& bridge)
{
    return clear_infoframe(bridge, avi_slot);
}

Result<> mdhdmi2_hdmi_write_avi_infoframe(drm_bridge& bridge, Bytes frame)
{
    return write_infoframe(bridge, avi_slot, frame);
}

Result<> mdhdmi2_hdmi_clear_hdmi_infoframe(drm_bridge& bridge)
{
    return clear_infoframe(bridge, vendor_slot);
}

Result<> mdhdmi2_hdmi_write_hdmi_infoframe(drm_bridge& bridge, Bytes frame)
{
    return write_infoframe(bridge, vendor_slot, frame);
}

Result<> mdhdmi2_hdmi_clear_spd_infoframe(drm_bridge& bridge)
{
    return clear_infoframe(bridge, spd_slot);
}

Result<> mdhdmi2_hdmi_write_spd_infoframe(drm_bridge& bridge, Bytes frame)
{
    return write_infoframe(bridge, spd_slot, frame);
}

Result<> mdhdmi2_hdmi_clear_audio_infoframe(drm_bridge& bridge)
{
    return clear_infoframe(bridge, audio_slot);
}

// Called from two sides: by the connector framework through the bridge table, and by
// describe_stream whenever the audio path is set up.
Result<> mdhdmi2_hdmi_write_audio_infoframe(drm_bridge& bridge, Bytes frame)
{
    return write_infoframe(bridge, audio_slot, frame);
}

} // namespace vestrel::kernel::mediatek::v2
