// The G12A's glue round the DesignWare DSI library: the TOP block, the D-PHY and the two clocks.
#include <optional>

#include "drivers/gpu/drm/meson/amldsi/registers.h"
#include "platform/include/clk.h"
#include "platform/include/outside/dw_mipi_dsi.h"
#include "platform/include/phy.h"
#include "platform/include/reset.h"
#include "platform/include/time.h"

namespace vestrel::kernel::meson {
namespace {

// Gives the DesignWare DSI library its platform half. Probe takes the PHY and both clocks, pulses
// the TOP reset and hands the library two callback tables with this object as their context.
// Attaching stores the peripheral, the lane rate callback then stores the mode and the D-PHY
// settings, and PHY init turns those into clock rates, a colour word and a PHY configuration. What
// is running or locked is remembered between calls, so that powering off gives back no more than
// was taken.
struct amldsi_priv {
    device* dev;
    Mmio base;
    phy* dphy;
    // Filled by dw_mipi_dsi_get_lane_mbps and used by dw_mipi_dsi_phy_init, so the rate has to be
    // asked for before the init.
    phy_configure_opts phy_opts;
    dw_mipi_dsi* library;
    dw_mipi_dsi_plat_data plat_data;
    // Set from attach to detach. The rate and init callbacks read its format and lanes, so they
    // need an attached peripheral.
    mipi_dsi_device* dsi_device;
    drm_display_mode mode;
    clk* bit_clk;
    clk* px_clk;
    reset_control* top_reset;

    // The library powers off whatever came of powering on, so each of these says whether it is held.
    RunningClock px_running;
    ExclusiveRate bit_rate;
    bool phy_powered;
};

amldsi_priv& own(void* glue)
{
    return *static_cast<amldsi_priv*>(glue);
}

// Also serves as the format check: attach refuses a peripheral whose format has no word here.
constexpr std::optional<u32> colour_word(DsiPixelFormat format)
{
    if (format == DsiPixelFormat::rgb888)
        return dsi_top::rgb888;
    if (format == DsiPixelFormat::rgb666)
        return dsi_top::rgb666;
    return std::nullopt;
}

Result<u32> dw_mipi_dsi_get_lane_mbps(void* glue, const drm_display_mode& mode, u32, u32, DsiPixelFormat)
{
    amldsi_priv& priv = own(glue);
    const u32 bpp = TRY(mipi_dsi_pixel_format_to_bpp(priv.dsi_device->format));

    priv.mode = mode;
    priv.phy_opts.mipi_dphy =
        TRY(phy_mipi_dphy_get_default_config(mode.clock_hz(), bpp, priv.dsi_device->lanes));
    // Rounded up, so the reported rate is not below the real one. A 74250 kHz mode with 24 bits
    // per pixel on 4 lanes needs 445.5 Mbit/s per lane, which is reported as 446.
    return static_cast<u32>(div_round_up(priv.phy_opts.mipi_dphy.hs_clk_rate, 1'000'000));
}

Result<> dw_mipi_dsi_phy_init(void* glue)
{
    amldsi_priv& priv = own(glue);
    const device& dev = *priv.dev;
    const u64 bit_hz = priv.phy_opts.mipi_dphy.hs_clk_rate;
    const u64 pixel_hz = priv.mode.clock_hz();

    // The rate is set before it is locked below.
    TRY_LOG(clk_set_rate(priv.bit_clk, bit_hz), dev, "Failed to set DSI Bit clock rate %lu (ret %d)\n",
            bit_hz, try_errno);
    // Setting the pixel clock must not move the bit clock.
    priv.bit_rate = TRY_LOG(clk_rate_exclusive_get(priv.bit_clk), dev,
                            "Failed to set the exclusivity on the bit clock rate (ret %d)\n", try_errno);

    // Stopped while its rate changes. If a later step fails, px_running stays empty and the
    // clean-up at removal has nothing to stop twice.
    priv.px_running.reset();
    TRY_LOG(clk_set_rate(priv.px_clk, pixel_hz), dev, "Failed to set DSI Pixel clock rate %lu (%d)\n",
            pixel_hz, try_errno);
    priv.px_running = TRY_LOG(clk_prepare_enable(priv.px_clk), dev,
                              "Failed to enable DSI Pixel clock (ret %d)\n", try_errno);

    const auto colour = colour_word(priv.dsi_device->format);
    if (!colour)
        return Error::einval;
    priv.base.write(dsi_top::colour_control, *colour);
    return phy_configure(priv.dphy, priv.phy_opts);
}

void dw_mipi_dsi_phy_power_on(void* glue)
{
    amldsi_priv& priv = own(glue);

    // The callback returns nothing, so a failure can just be logged and remembered for the power
    // off.
    priv.phy_powered = bool{phy_power_on(priv.dphy)};
    if (!priv.phy_powered)
        dev_warn(*priv.dev, "Failed to power on PHY\n");
}

void dw_mipi_dsi_phy_power_off(void* glue)
{
    amldsi_priv& priv = own(glue);

    // The flag is cleared first, and a PHY that was not powered on is not powered off.
    if (std::exchange(priv.phy_powered, false) && !phy_power_off(priv.dphy))
        dev_warn(*priv.dev, "Failed to power off PHY\n");
    // Unlocks the bit clock, so that the next mode can set another rate.
    priv.bit_rate.reset();
}

DphyTiming dw_mipi_dsi_phy_get_timing(void* glue, u32)
{
    // Chosen by the width of the mode that the lane rate callback stored, not by the rate passed
    // in. A width of 1920 takes the first set, 1280 the default one.
    switch (own(glue).mode.hdisplay) {
    case 240:
    case 768:
    case 1920:
    case 2560:
        return {.data_to_low_power = 9,
                .data_to_high_speed = 15,
                .clock_to_low_power = 38,
                .clock_to_high_speed = 23};
    default:
        return {.data_to_low_power = 3,
                .data_to_high_speed = 50,
                .clock_to_low_power = 135,
                .clock_to_high_speed = 37};
    }
}

u32 dw_mipi_dsi_get_esc_clk_rate(void*)
{
    return 4;
}

constexpr dw_mipi_dsi_phy_ops amldsi_phy_ops{
    .get_lane_mbps = dw_mipi_dsi_get_lane_mbps,
    .init = dw_mipi_dsi_phy_init,
    .power_on = dw_mipi_dsi_phy_power_on,
    .get_timing = dw_mipi_dsi_phy_get_timing,
    .get_esc_clk_rate = dw_mipi_dsi_get_esc_clk_rate,
    .power_off = dw_mipi_dsi_phy_power_off,
};

Result<> amldsi_host_attach(void* glue, mipi_dsi_device& peripheral)
{
    using namespace dsi_top;
    amldsi_priv& priv = own(glue);

    // Checked before the PHY or a register is touched, so a refused peripheral leaves no trace.
    if (!colour_word(peripheral.format)) {
        dev_err(*priv.dev, "invalid pixel format %d\n", std::to_underlying(peripheral.format));
        return Error::einval;
    }
    TRY(phy_init(priv.dphy));
    // Stored after the PHY init has succeeded, so a failed init does not record the peripheral.
    priv.dsi_device = &peripheral;

    // Setting and then clearing the bits pulses the resets; clocks and memories are switched on
    // after that.
    priv.base.set_bits(software_reset, all_resets);
    priv.base.clear_bits(software_reset, all_resets);
    priv.base.set_bits(clock_control, all_clocks);
    priv.base.write(memory_power, memories_on);
    return {};
}

Result<> amldsi_host_detach(void* glue, mipi_dsi_device& peripheral)
{
    amldsi_priv& priv = own(glue);
    // Refusing any other peripheral keeps phy_exit paired with the phy_init of the attach.
    if (priv.dsi_device != &peripheral)
        return Error::einval;
    priv.dsi_device = nullptr;
    return phy_exit(priv.dphy);
}

constexpr dw_mipi_dsi_host_ops amldsi_host_ops{.attach = amldsi_host_attach, .detach = amldsi_host_detach};

Result<clk*> enable_bit_clock(device& dev)
{
    // A bit clock that does not start now is worth another try later.
    const auto clock = devm_clk_get_enabled(dev, "bit");
    // Success and errors other than eio pass through unchanged.
    return clock.error() == Error::eio ? Error::eprobe_defer : clock;
}

void stop_pixel_clock(amldsi_priv& priv)
{
    priv.px_running.reset();
}

/// Not simply left to the device, because every mode set stops it and may fail to start it again.
Result<> enable_pixel_clock(amldsi_priv& priv)
{
    priv.px_clk = TRY(devm_clk_get(*priv.dev, "px"));
    priv.px_running = TRY(clk_prepare_enable(priv.px_clk));
    // Registered after the clock was obtained, so it runs first at removal and the clock is
    // stopped before it is given back. It does nothing if a failed mode set has already left the
    // clock stopped.
    return devm_add_action_or_reset<stop_pixel_clock>(*priv.dev, priv);
}

Result<> amldsi_probe(platform_device& dev)
{
    amldsi_priv& priv = *TRY(devm_new<amldsi_priv>(dev));
    priv.dev = &dev;
    priv.base = TRY(devm_platform_ioremap_resource(dev, 0));
    priv.dphy = TRY_PROBE(devm_phy_get(dev, "dphy"), dev, "failed to get mipi dphy\n");
    priv.bit_clk = TRY_PROBE(enable_bit_clock(dev), dev, "Unable to get enabled bit_clk\n");
    TRY_PROBE(enable_pixel_clock(priv), dev, "Unable to get enabled px_clk\n");
    priv.top_reset =
        TRY_PROBE(devm_reset_control_get_exclusive(dev, "top"), dev, "Unable to get reset control\n");

    reset_control_assert(priv.top_reset);
    // Holds the reset for at least 10 microseconds before it is released.
    usleep_range(10, 20);
    TRY(devm_adopt(dev, TRY(reset_control_deassert(priv.top_reset))));

    priv.plat_data = {
        .base = priv.base,
        .max_data_lanes = 4,
        .phy_ops = &amldsi_phy_ops,
        .host_ops = &amldsi_host_ops,
        .priv_data = &priv,
    };
    dev.driver_data = &priv;
    // Comes after the rest because the library works through the callbacks, which rely on the
    // registers, clocks and PHY taken above.
    priv.library = TRY_PROBE(dw_mipi_dsi_probe(dev, priv.plat_data), dev, "Failed to probe dw_mipi_dsi\n");
    return {};
}

void amldsi_remove(platform_device& dev)
{
    // The library is removed by hand, while the managed resources go after this returns, so they
    // are still there during its shutdown.
    dw_mipi_dsi_remove(*dev_get_drvdata<amldsi_priv>(dev)->library);
}

constexpr of_device_id amldsi_of_table[] = {{"amlogic,meson-g12a-dw-mipi-dsi"}};

constexpr platform_driver amldsi_platform_driver{
    .driver = {.name = "amldsi", .of_match_table = amldsi_of_table},
    .probe = amldsi_probe,
    .remove = amldsi_remove,
};

} // namespace

MODULE(.description = "Amlogic MIPI DSI host glue", .init = platform_driver_init<amldsi_platform_driver>,
       .exit = platform_driver_exit<amldsi_platform_driver>, .of_aliases = amldsi_of_table);

} // namespace vestrel::kernel::meson
