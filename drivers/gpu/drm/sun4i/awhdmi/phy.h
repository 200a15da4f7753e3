// The HDMI PHY: a driver of its own, whose object the glue borrows.
#pragma once

#include <algorithm>

#include "platform/include/clk_provider.h"
#include "platform/include/outside/dw_hdmi.h"
#include "platform/include/platform_device.h"
#include "platform/include/regmap.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::sun4i {

struct sun8i_hdmi_phy;

/// A variant has either operations of its own or the tables from which the library programs it.
struct sun8i_hdmi_phy_variant {
    bool has_phy_clk = false;
    bool has_second_pll = false;
    const dw_hdmi_curr_ctrl* cur_ctr = nullptr;
    const dw_hdmi_mpll_config* mpll_cfg = nullptr;
    const dw_hdmi_phy_config* phy_config = nullptr;
    const dw_hdmi_phy_ops* ops = nullptr;
    void (*init)(sun8i_hdmi_phy&);
};

struct sun8i_phy_clk : clk_hw {
    sun8i_hdmi_phy* phy;
};

/// What the PHY holds from init to deinit. Its clock is registered anew each time, since a reset clears
/// the parent and the divider that the clock framework would remember.
struct PhyPower {
    OutOfReset reset;
    RunningClock bus;
    RunningClock mod;
    RegisteredClock phy_clock;
    RunningClock phy;
};

struct sun8i_hdmi_phy {
    clk* bus_clock;
    clk* mod_clock;
    clk* pll0;
    clk* pll1;
    device* dev;
    u32 resistor_calibration;
    regmap* regs;
    reset_control* reset;
    const sun8i_hdmi_phy_variant* variant;
    sun8i_phy_clk provider;
    PhyPower power;
};

extern const platform_driver sun8i_hdmi_phy_driver;

Result<> sun8i_hdmi_phy_init(sun8i_hdmi_phy&);
void sun8i_hdmi_phy_deinit(sun8i_hdmi_phy&);
void sun8i_hdmi_phy_set_ops(sun8i_hdmi_phy&, dw_hdmi_plat_data&);

/// Registers "hdmi-phy-clk", which divides one of the PLL inputs down to the pixel clock.
Result<RegisteredClock> sun8i_phy_clk_create(sun8i_hdmi_phy&, bool second_parent);
/// Sets its rate, and sees to it that the hardware takes it from the parent that was chosen.
void sun8i_phy_clk_tune(sun8i_hdmi_phy&, u64 rate);

/// For the variants.
void sun8i_hdmi_phy_set_polarity(sun8i_hdmi_phy&, const drm_display_mode&);

extern const dw_hdmi_phy_ops sun8i_a83t_hdmi_phy_ops;
void sun8i_hdmi_phy_init_a83t(sun8i_hdmi_phy&);

extern const dw_hdmi_phy_ops sun8i_h3_hdmi_phy_ops;
void sun8i_hdmi_phy_init_h3(sun8i_hdmi_phy&);

/// The first row of a table that reaches as far as `rate`; the last takes all that is left.
template <class Row, size_t count>
constexpr const Row& row_for_rate(const Row (&rows)[count], u64 rate)
{
    return *std::find_if(rows, rows + count - 1, [rate](const Row& row) { return rate <= row.up_to_hz; });
}

inline constexpr u64 any_rate = ~u64{0};

} // namespace vestrel::kernel::sun4i
