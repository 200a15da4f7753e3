// The HDMI audio codec: a child device through which the sound core drives a transmitter's audio path.
#pragma once

#include <array>

#include "base/bytes.h"
#include "platform/include/device.h"
#include "platform/include/hdmi_infoframe.h"

namespace vestrel::kernel {

inline constexpr const char* hdmi_codec_device_name = "hdmi-audio-codec";

/// How the samples reach the transmitter.
enum class DaiFormat { i2s = 0, right_justified = 1, left_justified = 2, spdif = 6 };

struct hdmi_codec_params {
    hdmi_audio_infoframe cea;
    /// As IEC 60958 lays it out.
    std::array<u8, 24> channel_status;
    u32 sample_rate;
    u32 sample_width;
    u32 channels;
};

using hdmi_codec_plugged_cb = void (*)(device& codec, bool plugged);

/// Each is given the transmitter's device and the `data` of its hdmi_codec_pdata.
struct hdmi_codec_ops {
    Result<> (*audio_startup)(device&, void* data);
    Result<> (*hw_params)(device&, void* data, DaiFormat, const hdmi_codec_params&);
    void (*audio_shutdown)(device&, void* data);
    Result<> (*mute_stream)(device&, void* data, bool mute);
    Result<> (*get_eld)(device&, void* data, MutableBytes eld);
    /// A codec that goes away withdraws its callback with two nulls.
    Result<> (*hook_plugged_cb)(device&, void* data, hdmi_codec_plugged_cb, device* codec);
};

/// The platform data of the child.
struct hdmi_codec_pdata {
    const hdmi_codec_ops* ops;
    bool i2s;
    bool no_capture_mute;
    u32 max_i2s_channels;
    void* data;
};

} // namespace vestrel::kernel
