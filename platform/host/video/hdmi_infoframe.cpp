// Packs infoframes: a header, a checksum that brings the sum of all bytes to 0, and the payload.
#include "platform/include/hdmi_infoframe.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

#include "platform/host/faults.h"

namespace vestrel::kernel {

namespace {

constexpr u8 max_channels = 8;

// 0 passes along with 2 to 8; just 1 and anything above 8 are refused.
bool is_valid_channel_count(u8 channels)
{
    return channels != 1 && channels <= max_channels;
}

// Every overload below ends here. The result is a view of the part of `buffer` that was filled, so
// it lives no longer than the buffer.
Result<Bytes> pack(InfoframeType type, u8 version, Bytes payload, MutableBytes buffer)
{
    TRY(host::fault_point("hdmi_infoframe_pack", Error::einval));
    // A buffer too short for header and payload is refused before anything is written.
    const auto frame = slice(buffer, 0, sizeof(InfoframeHeader) + payload.size());
    if (!frame)
        return Error::enospc;

    // The checksum is 0 at first so that it adds nothing to the sum it is computed from.
    InfoframeHeader header{type, version, static_cast<u8>(payload.size()), 0};
    const auto sum = [](Bytes bytes) { return std::accumulate(bytes.begin(), bytes.end(), 0); };
    // If the header sums to 0x90 and the payload to 0x85, the total is 0x115 and the checksum
    // 0xeb; together they make 0x200, whose low byte is 0.
    header.checksum = static_cast<u8>(-sum(bytes_of(header)) - sum(payload));
    write_at(*frame, 0, header);
    std::ranges::copy(payload, frame->begin() + sizeof(header));
    return Bytes{*frame};
}

} // namespace

Result<hdmi_audio_infoframe> hdmi_audio_infoframe_init(u8 channels)
{
    TRY(host::fault_point("hdmi_audio_infoframe_init", Error::einval));
    if (!is_valid_channel_count(channels))
        return Error::einval;
    return hdmi_audio_infoframe{.channels = channels};
}

Result<hdmi_spd_infoframe> hdmi_spd_infoframe_init(const char* vendor, const char* product)
{
    TRY(host::fault_point("hdmi_spd_infoframe_init", Error::einval));
    const std::string_view vendor_name{vendor};
    const std::string_view product_name{product};
    hdmi_spd_infoframe frame;
    // A name may fill its field to the last byte, as the terminating null is not copied. A longer
    // one is refused rather than cut.
    if (vendor_name.size() > frame.vendor.size() || product_name.size() > frame.product.size())
        return Error::einval;
    std::ranges::copy(vendor_name, frame.vendor.begin());
    std::ranges::copy(product_name, frame.product.begin());
    return frame;
}

Result<Bytes> hdmi_infoframe_pack(const hdmi_avi_infoframe& frame, MutableBytes buffer)
{
    constexpr u8 active_format_present = 0x10;
    constexpr u8 underscan = 0x02;
    constexpr u8 active_format_as_picture = 0x08;
    if (frame.video_code > 127 || frame.pixel_repeat > 9)
        return Error::einval;

    std::array<u8, avi_infoframe_size - sizeof(InfoframeHeader)> payload{};
    // The header includes the checksum, so payload[0] is the first data byte. A colour format of 2
    // with underscan gives 0x40 | 0x10 | 0x02 = 0x52.
    payload[0] = std::to_underlying(frame.color_format) << 5 | active_format_present |
                 (frame.underscanned ? underscan : 0);
    payload[1] = std::to_underlying(frame.picture_aspect) << 4 | active_format_as_picture;
    payload[3] = frame.video_code;
    payload[4] = frame.pixel_repeat;
    return pack(InfoframeType::avi, 2, payload, buffer);
}

Result<Bytes> hdmi_infoframe_pack(const hdmi_audio_infoframe& frame, MutableBytes buffer)
{
    // The limits are the widths of the fields packed below: four bits of coding type, two of
    // sample size, three of frequency and five of extended type.
    if (!is_valid_channel_count(frame.channels) || frame.coding_type > 15 || frame.sample_size > 3 ||
        frame.sample_frequency > 7 || frame.coding_type_ext > 31)
        return Error::einval;

    std::array<u8, audio_infoframe_size - sizeof(InfoframeHeader)> payload{};
    // The count is stored less one, while 0 stays 0: coding type 1 with 6 channels gives 0x15.
    payload[0] = frame.coding_type << 4 | (frame.channels ? frame.channels - 1 : 0);
    payload[1] = frame.sample_frequency << 2 | frame.sample_size;
    payload[2] = frame.coding_type_ext;
    payload[3] = frame.channel_allocation;
    return pack(InfoframeType::audio, 1, payload, buffer);
}

Result<Bytes> hdmi_infoframe_pack(const hdmi_spd_infoframe& frame, MutableBytes buffer)
{
    // The last byte, the kind of source, stays "unknown".
    std::array<u8, spd_infoframe_size - sizeof(InfoframeHeader)> payload{};
    // The inner copy returns where the vendor ended, and the product follows straight after it.
    std::ranges::copy(frame.product, std::ranges::copy(frame.vendor, payload.begin()).out);
    return pack(InfoframeType::spd, 1, payload, buffer);
}

Result<Bytes> hdmi_infoframe_pack(const hdmi_vendor_infoframe& frame, MutableBytes buffer)
{
    constexpr u8 no_video_format = 0x00;
    constexpr u8 extended_resolution = 0x20;
    constexpr u8 stereoscopic = 0x40;
    constexpr u8 horizontal_subsampling = 0x00;
    // The payload has room for one format code, so the two exclude each other.
    if (frame.hdmi_vic && frame.stereo)
        return Error::einval;

    // HDMI Licensing's IEEE identifier, least significant byte first.
    std::vector<u8> payload{0x03, 0x0c, 0x00};
    // The length varies: five bytes with a video code, five or six with stereo, otherwise four.
    // `stereo` is tested for presence, so a layout whose value is 0 still counts.
    if (frame.hdmi_vic)
        payload.insert(payload.end(), {extended_resolution, frame.hdmi_vic});
    else if (frame.stereo)
        payload.insert(payload.end(),
                       {stereoscopic, static_cast<u8>(std::to_underlying(*frame.stereo) << 4)});
    else
        payload.push_back(no_video_format);
    // An empty optional compares unequal, so this needs no check of its own.
    if (frame.stereo == hdmi_vendor_infoframe::Stereo::side_by_side_half)
        payload.push_back(horizontal_subsampling);
    return pack(InfoframeType::vendor, 1, payload, buffer);
}

} // namespace vestrel::kernel
