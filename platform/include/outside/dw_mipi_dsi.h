// The module dw-mipi-dsi: the library that drives a DesignWare DSI controller for an SoC's glue driver. It
// is the DSI host and, while a panel is attached, the bridge of the controller's node.
#pragma once

#include "platform/include/drm/modes.h"
#include "platform/include/mipi_dsi.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

struct dw_mipi_dsi;

/// How long the lanes take to switch between high speed and low power.
struct DphyTiming {
    u8 data_to_low_power;
    u8 data_to_high_speed;
    u8 clock_to_low_power;
    u8 clock_to_high_speed;
};

/// Enabling calls the first five in this order, and stops at a failure. Disabling always calls the last.
struct dw_mipi_dsi_phy_ops {
    Result<u32> (*get_lane_mbps)(void* glue, const drm_display_mode&, u32 mode_flags, u32 lanes,
                                 DsiPixelFormat);
    Result<> (*init)(void* glue);
    void (*power_on)(void* glue);
    DphyTiming (*get_timing)(void* glue, u32 lane_mbps);
    /// In MHz.
    u32 (*get_esc_clk_rate)(void* glue);
    void (*power_off)(void* glue);
};

struct dw_mipi_dsi_host_ops {
    Result<> (*attach)(void* glue, mipi_dsi_device&);
    Result<> (*detach)(void* glue, mipi_dsi_device&);
};

struct dw_mipi_dsi_plat_data {
    Mmio base;
    u32 max_data_lanes;
    const dw_mipi_dsi_phy_ops* phy_ops;
    const dw_mipi_dsi_host_ops* host_ops;
    void* priv_data;
};

/// The platform data has to last until the removal. A panel may attach before this returns.
EXPORT Result<dw_mipi_dsi*> dw_mipi_dsi_probe(platform_device&, const dw_mipi_dsi_plat_data&);
EXPORT void dw_mipi_dsi_remove(dw_mipi_dsi&);

} // namespace vestrel::kernel
