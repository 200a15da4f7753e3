// Brings the DSI output up and down: the controller, the D-PHY, the panel and the stream, in that order.

#include "drivers/gpu/drm/sun4i/awdsi/awdsi.h"
#include "platform/include/time.h"

namespace vestrel::kernel::sun4i {
namespace {

// Switches the DSI output on and off through two DRM encoder callbacks that share dsi.power.
// Enabling stores there a handle or flag for what came up, and disabling releases from it in
// reverse. The callbacks return nothing, so a power step that fails leaves an empty handle or a
// false flag, and enabling carries on.
void power_up_controller(sun6i_dsi& dsi)
{
    auto supply = regulator_enable(dsi.supply);
    if (!supply)
        dev_warn(*dsi.dev, "failed to enable VCC-DSI supply: %d\n", errno_of(supply.error()));
    dsi.power.supply = std::move(supply).value_or({});
    dsi.power.reset = reset_control_deassert(dsi.reset).value_or({});
    dsi.power.mod = clk_prepare_enable(dsi.mod_clock).value_or({});
}

// The two flags are kept apart because each has its own undo: phy_init is matched by phy_exit,
// phy_power_on by phy_power_off. If initialising fails the rest is skipped; if computing the
// configuration fails, an empty one is passed on.
void start_dphy(sun6i_dsi& dsi, const drm_display_mode& mode)
{
    dsi.power.dphy_initialised = static_cast<bool>(phy_init(dsi.dphy));
    if (!dsi.power.dphy_initialised)
        return;

    const auto config =
        phy_mipi_dphy_get_default_config(mode.clock_hz(), bits_per_pixel(*dsi.attached), dsi.attached->lanes);
    std::ignore = phy_set_mode(dsi.dphy, PhyMode::mipi_dphy);
    std::ignore = phy_configure(dsi.dphy, {.mipi_dphy = config.value_or({})});
    dsi.power.dphy_on = static_cast<bool>(phy_power_on(dsi.dphy));
}

void start_stream(regmap& regs)
{
    sun6i_dsi_start(regs, sequencer::Program::prepare_video);
    // load_instructions sets this bit at each setup, so it is still set when prepare_video starts
    // and is clear by the time stream_video runs.
    regs.force_update(sequencer::instructions, sequencer::cleared_for_video(false));
    mdelay(1);
    sun6i_dsi_start(regs, sequencer::Program::stream_video);
}

void sun6i_dsi_encoder_enable(drm_encoder& encoder)
{
    sun6i_dsi& dsi = dsi_of(encoder);
    const drm_display_mode& mode = encoder.crtc->state->adjusted_mode;
    pr_debug("Enabling DSI output\n");
    // A client may light a connector that is disconnected.
    if (!dsi.attached)
        return;

    power_up_controller(dsi);
    dsi.regs->write(controller_start_up);
    sun6i_dsi_setup_video(*dsi.regs, *dsi.attached, mode);
    start_dphy(dsi, mode);

    // A command would stop the stream, which shares the sequencer, so the panel sends its own before.
    std::ignore = drm_panel_atomic_prepare(dsi.panel.get());
    std::ignore = drm_panel_atomic_enable(dsi.panel.get());
    start_stream(*dsi.regs);
}

void sun6i_dsi_encoder_disable(drm_encoder& encoder)
{
    sun6i_dsi& dsi = dsi_of(encoder);
    pr_debug("Disabling DSI output\n");

    std::ignore = drm_panel_atomic_disable(dsi.panel.get());
    std::ignore = drm_panel_atomic_unprepare(dsi.panel.get());

    // Exchanging the flag for false makes a repeated disable skip the PHY call, as does a disable
    // after a D-PHY that failed to start.
    if (std::exchange(dsi.power.dphy_on, false))
        std::ignore = phy_power_off(dsi.dphy);
    if (std::exchange(dsi.power.dphy_initialised, false))
        std::ignore = phy_exit(dsi.dphy);
    dsi.power.mod.reset();
    dsi.power.reset.reset();
    dsi.power.supply.reset();
}

} // namespace

constexpr drm_encoder_helper_funcs sun6i_dsi_enc_helper_funcs{
    .disable = sun6i_dsi_encoder_disable,
    .enable = sun6i_dsi_encoder_enable,
};

} // namespace vestrel::kernel::sun4i
