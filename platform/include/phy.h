// Generic PHYs, named by the properties "phys" and "phy-names" of the node of their consumer.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

struct phy;

enum class PhyMode { unset, mipi_dphy };

struct phy_configure_opts_mipi_dphy {
    /// Bits a second on each lane.
    u64 hs_clk_rate = 0;
    u8 lanes = 0;
};

struct phy_configure_opts_hdmi {
    u64 tmds_char_rate = 0;
};

/// A PHY reads the part for its own kind.
struct phy_configure_opts {
    phy_configure_opts_mipi_dphy mipi_dphy;
    phy_configure_opts_hdmi hdmi;
};

/// enodev when the node does not list it, eprobe_defer while its provider is not there.
Result<phy*> devm_phy_get(device&, const char* name);

/// Calls nest. One that fails to go up does not count; one that fails to go down does.
Result<> phy_init(phy*);
Result<> phy_exit(phy*);

/// The same, but the count is signed: the PHY is switched as it passes between 0 and 1, and it has to
/// end at 0.
Result<> phy_power_on(phy*);
Result<> phy_power_off(phy*);

Result<> phy_set_mode(phy*, PhyMode);
Result<> phy_configure(phy*, const phy_configure_opts&);

/// einval without lanes.
Result<phy_configure_opts_mipi_dphy> phy_mipi_dphy_get_default_config(u64 pixel_clock_hz, u32 bpp, u32 lanes);

} // namespace vestrel::kernel
