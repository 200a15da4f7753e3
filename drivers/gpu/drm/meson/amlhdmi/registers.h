// The HDMI transmitter's window, the TOP block that wraps the DesignWare core, and the PHY in the HHI.
#pragma once

#include "drivers/gpu/drm/meson/shared_registers.h"

namespace vestrel::kernel::meson {

/// On GXBB, GXL and GXM the window holds only a port to TOP and another to the core.
namespace gx_port {
inline constexpr u32 top = 0x00, core = 0x10;
inline constexpr Register address{0x0}, data{0x4}, control{0x8};
inline constexpr Field register_number{15, 0};
inline constexpr u32 start_up = 0x8000;
} // namespace gx_port

/// On the G12A the core's bytes come first, and TOP's words here.
inline constexpr u32 g12a_top_offset = 0x8000;

/// By number, not by offset.
enum class Top : u32 {
    software_reset = 0x0,
    clock_control = 0x1,
    hot_plug_filter = 0x2,
    interrupt_enable = 0x3,
    interrupt_status = 0x4,
    interrupt_clear = 0x5,
    test_pattern = 0x6,
    tmds_clock_pattern = 0xa,
    second_tmds_clock_pattern = 0xb,
    tmds_clock_pattern_control = 0xc,
    status = 0xe,
};

namespace top_interrupt {
inline constexpr u32 core = 0x1, plugged = 0x2, unplugged = 0x4;
inline constexpr u32 hot_plug = plugged | unplugged;
} // namespace top_interrupt

namespace hhi {
inline constexpr Register memory_power{0x100};
inline constexpr Field hdmi_memories_off{15, 8};
inline constexpr Bits hdmi_clock_start_up = Field{15, 0}(0x100);

inline constexpr Register hdmi_phy_control1{0x3a4}, hdmi_phy_control3{0x3ac}, hdmi_phy_control5{0x3b4};
/// In control 1.
inline constexpr Field phy_state{3, 0};
inline constexpr u32 phy_stopped = 0x0, phy_kicked = 0xf, phy_running = 0xe;
} // namespace hhi

} // namespace vestrel::kernel::meson
