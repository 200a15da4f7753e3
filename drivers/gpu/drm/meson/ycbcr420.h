// When HDMI has to fall back to YCbCr 4:2:0, on which the VPU's clocks and the PHY have to agree.
#pragma once

#include "platform/include/drm/connector.h"

namespace vestrel::kernel::meson {

/// A sink without SCDC cannot take the TMDS rates that such modes have in full.
inline bool needs_ycbcr420(const drm_display_info& sink, const drm_display_mode& mode)
{
    return drm_mode_is_420_only(sink, mode) ||
           (!sink.hdmi.scdc.supported && drm_mode_is_420_also(sink, mode));
}

} // namespace vestrel::kernel::meson
