// The PHY's platform driver, and what all its variants do to power up and down.
#include "drivers/gpu/drm/sun4i/awhdmi/phy.h"

#include "drivers/gpu/drm/sun4i/awhdmi/phy_h6_tables.h"
#include "drivers/gpu/drm/sun4i/awhdmi/registers.h"

namespace vestrel::kernel::sun4i {
namespace {

// Probes the HDMI PHY and gives the glue the calls that start it, stop it and attach it to the
// transmitter library. Probing gathers registers, clocks and the reset without switching them on;
// sun8i_hdmi_phy_init does the switching and ends with the variant's own init, and
// sun8i_hdmi_phy_deinit takes the power away again. The variant comes from the match data and
// decides which PLL clocks are needed, and whether the library gets PHY operations or
// configuration tables.
void sun50i_hdmi_phy_init_h6(sun8i_hdmi_phy& phy)
{
    phy.regs->update(phy_power::reg, phy_power::enable(true));
    phy.regs->update(phy_power::reg, phy_power::h6_set_up(0x80c0));
}

constexpr sun8i_hdmi_phy_variant sun8i_a83t_hdmi_phy{
    .ops = &sun8i_a83t_hdmi_phy_ops,
    .init = sun8i_hdmi_phy_init_a83t,
};

constexpr sun8i_hdmi_phy_variant sun8i_h3_hdmi_phy{
    .has_phy_clk = true,
    .ops = &sun8i_h3_hdmi_phy_ops,
    .init = sun8i_hdmi_phy_init_h3,
};

// Differs from the H3 in the second PLL, which makes probe ask for pll-1 and is passed on to
// sun8i_phy_clk_create.
constexpr sun8i_hdmi_phy_variant sun8i_r40_hdmi_phy{
    .has_phy_clk = true,
    .has_second_pll = true,
    .ops = &sun8i_h3_hdmi_phy_ops,
    .init = sun8i_hdmi_phy_init_h3,
};

constexpr sun8i_hdmi_phy_variant sun50i_a64_hdmi_phy = sun8i_h3_hdmi_phy;

// Sets no ops, which sends sun8i_hdmi_phy_set_ops down its table branch, and no has_phy_clk, so
// probe looks up no PLL and init creates no PHY clock.
constexpr sun8i_hdmi_phy_variant sun50i_h6_hdmi_phy{
    .cur_ctr = sun50i_h6_cur_ctr,
    .mpll_cfg = sun50i_h6_mpll_cfg,
    .phy_config = sun50i_h6_phy_config,
    .init = sun50i_hdmi_phy_init_h6,
};

constexpr of_device_id sun8i_hdmi_phy_of_table[] = {
    {"allwinner,sun8i-a83t-hdmi-phy", &sun8i_a83t_hdmi_phy},
    {"allwinner,sun8i-h3-hdmi-phy", &sun8i_h3_hdmi_phy},
    {"allwinner,sun8i-r40-hdmi-phy", &sun8i_r40_hdmi_phy},
    {"allwinner,sun50i-a64-hdmi-phy", &sun50i_a64_hdmi_phy},
    {"allwinner,sun50i-h6-hdmi-phy", &sun50i_h6_hdmi_phy},
};

Result<> sun8i_hdmi_phy_probe(platform_device& dev)
{
    sun8i_hdmi_phy& phy = *TRY(devm_new<sun8i_hdmi_phy>(dev));
    phy.dev = &dev;
    phy.variant = device_get_match_data<sun8i_hdmi_phy_variant>(dev);

    const Mmio window =
        TRY_PROBE(devm_platform_ioremap_resource(dev, 0), dev, "Couldn't map the HDMI PHY registers\n");
    phy.regs =
        TRY_PROBE(devm_regmap_init_mmio(dev, window, {.name = "phy", .max_register = last_phy_register}), dev,
                  "Couldn't create the HDMI PHY regmap\n");

    phy.bus_clock = TRY_PROBE(devm_clk_get(dev, "bus"), dev, "Could not get bus clock\n");
    phy.mod_clock = TRY_PROBE(devm_clk_get(dev, "mod"), dev, "Could not get mod clock\n");
    if (phy.variant->has_phy_clk) {
        phy.pll0 = TRY_PROBE(devm_clk_get(dev, "pll-0"), dev, "Could not get pll-0 clock\n");
        if (phy.variant->has_second_pll)
            phy.pll1 = TRY_PROBE(devm_clk_get(dev, "pll-1"), dev, "Could not get pll-1 clock\n");
    }
    // Requested as shared, so the line can have other users and is asserted again once the last of
    // them lets go.
    phy.reset =
        TRY_PROBE(devm_reset_control_get_shared(dev, "phy"), dev, "Could not get phy reset control\n");

    // Comes last because the glue takes a non-null pointer here as the sign of a PHY that is ready
    // for use.
    dev.driver_data = &phy;
    return {};
}

} // namespace

constexpr platform_driver sun8i_hdmi_phy_driver{
    .driver = {.name = "sun8i-hdmi-phy", .of_match_table = sun8i_hdmi_phy_of_table},
    .probe = sun8i_hdmi_phy_probe,
};

Result<> sun8i_hdmi_phy_init(sun8i_hdmi_phy& phy)
{
    const device& dev = *phy.dev;

    // Collected in a local, so that an early return drops what was already switched on and
    // phy.power is assigned just when the required steps have succeeded.
    PhyPower power;
    power.reset =
        TRY_LOG(reset_control_deassert(phy.reset), dev, "Cannot deassert phy reset control: %d\n", try_errno);
    power.bus = TRY_LOG(clk_prepare_enable(phy.bus_clock), dev, "Cannot enable bus clock: %d\n", try_errno);
    power.mod = TRY_LOG(clk_prepare_enable(phy.mod_clock), dev, "Cannot enable mod clock: %d\n", try_errno);
    if (phy.variant->has_phy_clk) {
        power.phy_clock = TRY_LOG(sun8i_phy_clk_create(phy, phy.variant->has_second_pll), dev,
                                  "Couldn't create the PHY clock\n");
        // Failing to enable the PHY clock is tolerated and leaves this handle empty, whereas
        // failing to create it ends the init.
        power.phy = clk_prepare_enable(power.phy_clock.get()).value_or({});
    }
    phy.power = std::move(power);

    phy.variant->init(phy);
    return {};
}

// phy is the enabling of the clock that phy_clock holds, so it is released before it. The reset
// came first in init and goes last here. Variants without a PHY clock have empty handles for both.
void sun8i_hdmi_phy_deinit(sun8i_hdmi_phy& phy)
{
    phy.power.mod.reset();
    phy.power.bus.reset();
    phy.power.phy.reset();
    phy.power.phy_clock.reset();
    phy.power.reset.reset();
}

void sun8i_hdmi_phy_set_ops(sun8i_hdmi_phy& phy, dw_hdmi_plat_data& plat_data)
{
    const sun8i_hdmi_phy_variant& variant = *phy.variant;
    // With ops, the library calls the variant's own operations, and phy_data leads them back to
    // this object. Without, it is given the variant's tables instead, and phy_data is left alone.
    if (variant.ops) {
        plat_data.phy_ops = variant.ops;
        plat_data.phy_name = "sun8i_dw_hdmi_phy";
        plat_data.phy_data = &phy;
    } else {
        plat_data.mpll_cfg = variant.mpll_cfg;
        plat_data.cur_ctr = variant.cur_ctr;
        plat_data.phy_config = variant.phy_config;
    }
}

// Both negative flags are written whether set or not, so a mode without them clears what an
// earlier mode had set.
void sun8i_hdmi_phy_set_polarity(sun8i_hdmi_phy& phy, const drm_display_mode& mode)
{
    phy.regs->update(phy_control::reg,
                     phy_control::sync_polarity(0) |
                         phy_control::negative_hsync((mode.flags & DRM_MODE_FLAG_NHSYNC) != 0) |
                         phy_control::negative_vsync((mode.flags & DRM_MODE_FLAG_NVSYNC) != 0));
}

} // namespace vestrel::kernel::sun4i
