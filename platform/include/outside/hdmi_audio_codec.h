// The driver of the HDMI audio codec device, as whoever plays sound through it sees it.
#pragma once

#include "base/bytes.h"
#include "platform/include/device.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

struct PcmFormat {
    u32 rate_hz;
    u32 sample_bits = 16;
    u8 channels = 2;
};

/// Opens the stream unless it is open, sets its format and unmutes it. A refusal leaves things as they were.
EXPORT Result<> hdmi_codec_play(device& codec, PcmFormat);
EXPORT void hdmi_codec_stop(device& codec);

/// What the transmitter last said of its jack.
EXPORT bool hdmi_codec_plugged(const device& codec);
EXPORT Result<> hdmi_codec_read_eld(device& codec, MutableBytes eld);

} // namespace vestrel::kernel
