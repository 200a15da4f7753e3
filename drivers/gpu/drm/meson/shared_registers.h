// The VPU and HHI registers that both amlvpu and amlhdmi drive.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::meson {

inline constexpr Register enci_enable{0x6d5c}, encp_enable{0x6e00};

/// The encoder that feeds the HDMI transmitter.
constexpr Register hdmi_encoder_enable(bool use_enci)
{
    return use_enci ? enci_enable : encp_enable;
}

enum class HdmiSource { off, enci, encp };

namespace hdmi_output {
inline constexpr Register reg{0x9c6c};
inline constexpr Field source{1, 0}, positive_hsync{2}, positive_vsync{3};
inline constexpr Field encoder_repeat{11, 8}, transmitter_repeat{12};
} // namespace hdmi_output

namespace hhi {
inline constexpr Register hdmi_clock_control{0x1cc}, hdmi_phy_control0{0x3a0};
}

} // namespace vestrel::kernel::meson
