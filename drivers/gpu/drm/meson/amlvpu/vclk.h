// The video clock tree: which clocks it can make for HDMI, and its set-up from the PLL down. It keeps no
// state. All frequencies are in Hz.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"
#include "platform/include/drm/modes.h"
#include "platform/include/module.h"

namespace vestrel::kernel::meson {

/// TMDS sends each byte as ten bits.
inline constexpr u64 phy_bits_per_pixel = 10;

enum class VclkTarget : u32 {
    composite,
    /// A CEA-861 mode, whose clocks come from a table.
    hdmi,
    /// A monitor mode, for whose PHY frequency the PLL setting is searched.
    dmt,
};

EXPORT drm_mode_status meson_vclk_vic_supported_freq(const amlvpu_priv&, u64 phy_hz, u64 vclk_hz);
EXPORT drm_mode_status meson_vclk_dmt_supported_freq(const amlvpu_priv&, u64 pixel_hz);

/// Frequencies that cannot be made are only logged.
EXPORT void meson_vclk_setup(amlvpu_priv&, VclkTarget, u64 phy_hz, u64 vclk_hz, u32 venc_hz, u32 hdmi_hz,
                             bool hdmi_use_enci);

} // namespace vestrel::kernel::meson
