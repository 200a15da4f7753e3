// The four infoframes that the first-generation transmitter makes itself and sends through its byte port.
#include <algorithm>

#include "drivers/gpu/drm/mediatek/mdhdmi/mdhdmi.h"
#include "platform/include/drm/hdmi.h"

namespace vestrel::kernel::mediatek::v1 {

namespace {

// Builds the audio, AVI, SPD and vendor infoframes from the transmitter's state and writes them to
// the hardware one after another. Each sender fills in a frame, pack_and_send turns it into bytes
// on the stack, and mdhdmi_hw_send_info_frame reads the header back from those bytes to choose the
// enable bit and the registers. Failures are logged where they occur and do not keep the next
// frame from being sent.
struct EnableBit {
    Register reg;
    Field field;
};

// The vendor frame has its enable bit in a register of its own, while the other three share one.
// An unlisted type gives nullopt, which the caller refuses before it touches a register.
std::optional<EnableBit> enable_bit_of(InfoframeType type)
{
    switch (type) {
    case InfoframeType::vendor:
        return EnableBit{vendor_infoframe::reg, vendor_infoframe::enable};
    case InfoframeType::avi:
        return EnableBit{infoframe_enables::reg, infoframe_enables::avi};
    case InfoframeType::spd:
        return EnableBit{infoframe_enables::reg, infoframe_enables::spd};
    case InfoframeType::audio:
        return EnableBit{infoframe_enables::reg, infoframe_enables::audio};
    }
    return std::nullopt;
}

Result<> mdhdmi_hw_send_info_frame(mdhdmi_tx& tx, Bytes frame)
{
    // The frame must hold a whole header and the header.length bytes after it, as neither is
    // checked here.
    const auto header = *read_at<InfoframeHeader>(frame);
    const u8 type = std::to_underlying(header.type);
    dev_dbg(*tx.owner, "frame_type:0x%x,frame_ver:0x%x,frame_len:0x%x,checksum:0x%x\n", type, header.version,
            header.length, header.checksum);
    const auto enable = enable_bit_of(header.type);
    if (!enable) {
        dev_err(*tx.owner, "Unknown infoframe type %d\n", type);
        return Error::einval;
    }

    regmap& regs = *tx.regs;
    // Sending of this type stays off until all bytes are in, so that no mixture of old and new
    // contents goes out.
    regs.update(enable->reg, enable->field(0));
    regs.write(infoframe_type, type);
    regs.write(infoframe_version, header.version);
    regs.write(infoframe_length, header.length);
    // The checksum goes through the port ahead of the payload, unlike the other header fields,
    // which have their own registers. A frame of length 13 thus makes 14 writes to the port.
    regs.write(infoframe_port, header.checksum);
    for (const u8 byte : frame.subspan(sizeof(header), header.length))
        regs.write(infoframe_port, byte);
    regs.update(enable->reg, enable->field(1));
    return {};
}

/// `name` is what the frame is called if it cannot be packed.
template <size_t size, class Frame>
Result<> pack_and_send(mdhdmi_tx& tx, const Frame& frame, const char* name)
{
    // The packed bytes lie in this local buffer, so they must be sent before the function returns.
    std::array<u8, size> buffer;
    const Bytes packed = TRY_LOG(hdmi_infoframe_pack(frame, buffer), *tx.owner,
                                 "Failed to pack %s infoframe: %d\n", name, try_errno);
    return mdhdmi_hw_send_info_frame(tx, packed);
}

Result<> send_audio_infoframe(mdhdmi_tx& tx)
{
    // The result of the search is dereferenced directly, so channel_layouts must have an entry for
    // every channel type that tx.audio can hold.
    const u8 channels =
        std::ranges::find(channel_layouts, tx.audio.channel_type, &ChannelLayout::type)->channels;
    const auto frame = TRY_LOG(hdmi_audio_infoframe_init(channels), *tx.owner,
                               "Failed to setup audio infoframe: %d\n", try_errno);
    return pack_and_send<audio_infoframe_size>(tx, frame, "audio");
}

Result<> send_avi_infoframe(mdhdmi_tx& tx)
{
    // Depends on tx.connector and tx.mode, so both must be set before the frames are sent; the
    // bridge's enable stores the connector first.
    const auto frame = TRY_LOG(drm_hdmi_avi_infoframe_from_display_mode(tx.connector, tx.mode), *tx.owner,
                               "Failed to get AVI infoframe from mode: %d\n", try_errno);
    return pack_and_send<avi_infoframe_size>(tx, frame, "AVI");
}

Result<> send_spd_infoframe(mdhdmi_tx& tx)
{
    const auto frame = TRY_LOG(hdmi_spd_infoframe_init(tx.vendor, tx.product), *tx.owner,
                               "Failed to initialize SPD infoframe: %d\n", try_errno);
    return pack_and_send<spd_infoframe_size>(tx, frame, "SDP");
}

Result<> send_vendor_infoframe(mdhdmi_tx& tx)
{
    const auto frame = TRY_LOG(drm_hdmi_vendor_infoframe_from_display_mode(tx.connector, tx.mode), *tx.owner,
                               "Failed to get vendor infoframe from mode: %d\n", try_errno);
    return pack_and_send<vendor_infoframe_max_size>(tx, frame, "vendor");
}

} // namespace

void send_infoframes(mdhdmi_tx& tx)
{
    std::ignore = send_audio_infoframe(tx);
    std::ignore = send_avi_infoframe(tx);
    std::ignore = send_spd_infoframe(tx);
    // Only a mode with a 3D flag gets the vendor frame; for a 2D mode the sequence ends after SPD.
    if (tx.mode.flags & DRM_MODE_FLAG_3D_MASK)
        std::ignore = send_vendor_infoframe(tx);
}

} // namespace vestrel::kernel::mediatek::v1
