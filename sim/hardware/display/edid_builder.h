// Writes the E-EDID of a simulated sink.
#pragma once

#include <string>
#include <vector>

#include "platform/include/drm/modes.h"

namespace vestrel::sim {

struct EdidDescription {
    /// The first is the preferred one; at most two. The pixel clock is kept to 10 kHz.
    std::vector<kernel::drm_display_mode> detailed_timings;
    /// Otherwise it is a DVI monitor, without an extension block, and the rest does not count.
    bool hdmi = true;

    /// By video identification code. Those taken also as YCbCr 4:2:0 have to be among the first.
    std::vector<u8> vics = {};
    std::vector<u8> y420_also = {};
    std::vector<u8> y420_only = {};
    bool ycbcr = true;
    /// Linear PCM, on up to eight channels.
    bool audio = true;
    u16 physical_address = 0x1000;
    u32 max_tmds_mhz = 165;
    /// With scrambling. A rate above 340 MHz needs it.
    bool scdc = false;
};

std::vector<u8> build_edid(const EdidDescription&);

/// "hdmi-1080p": a television for 1080p60, 1080p50, 1080i, 720p, 480p and 576p.
/// "hdmi-2160p": the same with SCDC and 2160p, preferring that at 60 Hz, which it also takes as 4:2:0.
/// "dvi": a monitor that prefers 1024x768 at 65 MHz.
EdidDescription named_edid(const std::string& name);

} // namespace vestrel::sim
