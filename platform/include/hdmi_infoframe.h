// The infoframes of CEA-861 and HDMI 1.4, as records and packed for the wire. Fields hold the standards'
// own codes, in which 0 leaves the matter to the stream or to the video format.
#pragma once

#include <array>

#include "base/bytes.h"
#include "platform/include/error.h"

namespace vestrel::kernel {

enum class InfoframeType : u8 { vendor = 0x81, avi = 0x82, spd = 0x83, audio = 0x84 };

/// What a packed frame begins with; `length` bytes of payload follow.
struct InfoframeHeader {
    InfoframeType type;
    u8 version;
    u8 length;
    u8 checksum;
};
static_assert(sizeof(InfoframeHeader) == 4);

/// Packed sizes, header included. A vendor frame has 8 to 10 bytes.
inline constexpr size_t avi_infoframe_size = 17;
inline constexpr size_t spd_infoframe_size = 29;
inline constexpr size_t audio_infoframe_size = 14;
inline constexpr size_t vendor_infoframe_max_size = 10;

enum class HdmiColorFormat : u8 { rgb, ycbcr422, ycbcr444, ycbcr420 };

struct hdmi_avi_infoframe {
    enum class Aspect : u8 { unsaid, ratio_4_3, ratio_16_9 };

    HdmiColorFormat color_format = HdmiColorFormat::rgb;
    bool underscanned = false;
    Aspect picture_aspect = Aspect::unsaid;
    /// The VIC, 0 to 127.
    u8 video_code = 0;
    /// How many more times than once each pixel is sent.
    u8 pixel_repeat = 0;
};

struct hdmi_audio_infoframe {
    /// 2 to 8, or 0.
    u8 channels = 0;
    u8 coding_type = 0;
    u8 sample_size = 0;
    u8 sample_frequency = 0;
    u8 coding_type_ext = 0;
    u8 channel_allocation = 0;
};

/// Source product description. The names are padded with zeros.
struct hdmi_spd_infoframe {
    std::array<char, 8> vendor{};
    std::array<char, 16> product{};
};

/// Carries either one of HDMI's own codes for 4K formats, or the layout of a stereoscopic picture.
struct hdmi_vendor_infoframe {
    enum class Stereo : u8 {
        frame_packing = 0,
        field_alternative = 1,
        line_alternative = 2,
        side_by_side_full = 3,
        left_and_depth = 4,
        left_depth_and_graphics = 5,
        top_and_bottom = 6,
        side_by_side_half = 8,
    };

    u8 hdmi_vic = 0;
    std::optional<Stereo> stereo = {};
};

/// einval for a channel count or a name that the frame cannot carry.
Result<hdmi_audio_infoframe> hdmi_audio_infoframe_init(u8 channels);
Result<hdmi_spd_infoframe> hdmi_spd_infoframe_init(const char* vendor, const char* product);

/// Each gives the part of `buffer` that it filled: enospc if that is too short, einval if a field is
/// out of range.
Result<Bytes> hdmi_infoframe_pack(const hdmi_avi_infoframe&, MutableBytes buffer);
Result<Bytes> hdmi_infoframe_pack(const hdmi_audio_infoframe&, MutableBytes buffer);
Result<Bytes> hdmi_infoframe_pack(const hdmi_spd_infoframe&, MutableBytes buffer);
Result<Bytes> hdmi_infoframe_pack(const hdmi_vendor_infoframe&, MutableBytes buffer);

} // namespace vestrel::kernel
