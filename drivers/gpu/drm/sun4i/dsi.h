// The MIPI-DSI host. The timing controller that feeds it reads the attached device from here.
#pragma once

#include "platform/include/drm/panel.h"
#include "platform/include/list.h"
#include "platform/include/mipi_dsi.h"
#include "platform/include/phy.h"
#include "platform/include/regmap.h"
#include "platform/include/regulator.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::sun4i {

struct sun6i_dsi_variant {
    bool has_mod_clk;
    bool set_mod_clk;
};

/// What an enabled output holds. Enabling goes on past a failure, so any of it may be missing.
struct DsiPower {
    EnabledSupply supply;
    OutOfReset reset;
    RunningClock mod;
    bool dphy_initialised;
    bool dphy_on;
};

struct sun6i_dsi {
    drm_connector connector;
    drm_encoder encoder;
    mipi_dsi_host host;

    clk* bus_clock;
    clk* mod_clock;
    regmap* regs;
    regulator* supply;
    reset_control* reset;
    phy* dphy;
    device* dev;

    /// From attach to detach.
    mipi_dsi_device* attached;
    /// From bind to unbind.
    drm_device* drm;
    PanelRef panel;
    const sun6i_dsi_variant* variant;

    ExclusiveRate mod_rate;
    DsiPower power;
};

inline sun6i_dsi& dsi_of(drm_encoder& encoder)
{
    return container_of(encoder, &sun6i_dsi::encoder);
}

inline int bits_per_pixel(const mipi_dsi_device& peripheral)
{
    return static_cast<int>(mipi_dsi_pixel_format_to_bpp(peripheral.format).value_or(0));
}

} // namespace vestrel::kernel::sun4i
