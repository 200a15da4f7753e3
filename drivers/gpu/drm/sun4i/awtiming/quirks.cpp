// The timing controller of every supported chip, with its way of routing outputs and of starting LVDS.
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"
#include "drivers/gpu/drm/sun4i/timing_mux.h"
#include "platform/include/platform_device.h"
#include "platform/include/time.h"

namespace vestrel::kernel::sun4i {
namespace {

/// Of two timing controllers, the first holds the mux for both.
Result<> sun4i_a10_tcon_set_mux(awtiming_dev& tcon, const drm_encoder& encoder)
{
    // The controller being set up may itself be the one with id 0. Controller 0 is looked for
    // before the encoder is examined, so its absence is warned about for every encoder type.
    for (const awtiming_dev& other : master_of(*tcon.drm).tcon_list) {
        if (other.id != 0)
            continue;
        // Only HDMI passes through this mux. The error for other encoders is harmless, as
        // awtiming_set_mux() merely traces it.
        if (encoder.encoder_type != EncoderType::tmds)
            return Error::einval;
        // Changes the two source bits alone, in controller 0's registers but with the caller's id:
        // controller 1 puts 1 into bits 9 to 8, which is 0x100.
        other.regs->update(output_mux::reg, output_mux::hdmi_source(tcon.id));
        return {};
    }
    dev_warn(*tcon.dev, "TCON0 not found, display output muxing may not work\n");
    return Error::einval;
}

constexpr auto sun6i_tcon_set_mux = sun4i_a10_tcon_set_mux;

Result<> sun5i_a13_tcon_set_mux(awtiming_dev& tcon, const drm_encoder& encoder)
{
    // Goes to the controller's own register and replaces the whole word: 1 for the TV encoder, 0
    // for any other.
    tcon.regs->write(output_mux::reg, output_mux::a13_tv_encoder(encoder.encoder_type == EncoderType::tvdac));
    return {};
}

// Tells the TCON TOP which of its ports feeds this controller. The port number is the "reg" of the
// remote endpoint, as awtiming_of_get_id_from_port() reads it from the input port.
Result<> sun8i_r40_tcon_tv_set_mux(awtiming_dev& tcon, const drm_encoder& encoder)
{
    const device_node* node = tcon.dev->of_node;
    const NodeRef input = of_graph_get_port_by_id(node, input_port);
    if (!input)
        return Error::einval;
    // The TCON TOP refuses, and reports, a port that is not known.
    const int port = static_cast<int>(awtiming_of_get_id_from_port(input.get()).value_or(~0u));

    const NodeRef upstream = of_graph_get_remote_node(node, input_port, of_graph_any);
    const DeviceRef tcon_top = upstream ? of_find_device_by_node(upstream.get()) : nullptr;
    if (!tcon_top)
        return Error::einval;

    // The HDMI source is chosen for TMDS encoders only, and a failure there returns before the
    // engine is routed. The routing below is done for every encoder type.
    if (encoder.encoder_type == EncoderType::tmds)
        TRY(awtimingmux_set_hdmi_src(*tcon_top, port));
    return awtimingmux_de_config(*tcon_top, tcon.id, port);
}

// The order and the pauses are part of the power-up sequence. The first write replaces the whole
// word, while the later steps only add bits; the two steps on the second register together set
// 0x7c1f7c1f. The encoder goes unused, but the hook's signature, shared with
// sun6i_tcon_setup_lvds_phy(), has it.
void awtiming_setup_lvds_phy(awtiming_dev& tcon, const drm_encoder&)
{
    regmap& regs = *tcon.regs;
    regs.write(lvds_analog::first, 0x3f710000);
    udelay(2);
    regs.set_bits(lvds_analog::second, 0x7c007c00);
    udelay(1);
    regs.set_bits(lvds_analog::second, 0x001f001f);
    regs.set_bits(lvds_analog::first, bit(22));
}

// Brings the first register up in stages with pauses between them, and switches the lanes on last.
// From 0x40040320 the two added bits lead to 0xc1040320; four lanes then make it 0xc1f40320, three
// lanes 0xc1740320.
void sun6i_tcon_setup_lvds_phy(awtiming_dev& tcon, const drm_encoder& encoder)
{
    regmap& regs = *tcon.regs;
    regs.write(lvds_analog::first, 0x40040320);
    udelay(2);
    regs.set_bits(lvds_analog::first, bit(31));
    udelay(2);
    regs.set_bits(lvds_analog::first, bit(24));

    // Three lanes need a sink whose only bus format is this one; with any other format, or none,
    // all four are driven.
    const bool three_lanes = only_bus_format(sink_of(encoder)) == MEDIA_BUS_FMT_RGB666_1X7X3_SPWG;
    regs.force_update(lvds_analog::first, lvds_analog::lanes(three_lanes ? 0b0111 : 0b1111));
}

// The minimum divider bounds the dot clock in set_rgb_mode(): with 4, a 33 MHz pixel clock needs a
// parent of at least 132 MHz, with 1 the parent may run at 33 MHz itself. LVDS and DSI modes use
// fixed dividers instead.
constexpr awtiming_quirks sun4i_a10_quirks{
    .has_channel_0 = true,
    .has_channel_1 = true,
    .dclk_min_div = 4,
    .set_mux = sun4i_a10_tcon_set_mux,
};

constexpr awtiming_quirks sun5i_a13_quirks{
    .has_channel_0 = true,
    .has_channel_1 = true,
    .dclk_min_div = 4,
    .set_mux = sun5i_a13_tcon_set_mux,
};

constexpr awtiming_quirks sun6i_a31_quirks{
    .has_channel_0 = true,
    .has_channel_1 = true,
    .has_lvds_alt = true,
    .needs_engine_mux = true,
    .dclk_min_div = 1,
    .set_mux = sun6i_tcon_set_mux,
};

// Has no set_mux, so awtiming_set_mux() traces "not supported" and the mode is set all the same.
constexpr awtiming_quirks sun6i_a31s_quirks{
    .has_channel_0 = true,
    .has_channel_1 = true,
    .needs_engine_mux = true,
    .dclk_min_div = 1,
};

constexpr awtiming_quirks sun7i_a20_quirks{
    .has_channel_0 = true,
    .has_channel_1 = true,
    .dclk_min_div = 4,
    .set_mux = sun4i_a10_tcon_set_mux,
};

// Differs from sun7i_a20_quirks only in LVDS; the table below gives the plain entry to the second
// controller.
constexpr awtiming_quirks sun7i_a20_tcon0_quirks{
    .has_channel_0 = true,
    .has_channel_1 = true,
    .supports_lvds = true,
    .dclk_min_div = 4,
    .set_mux = sun4i_a10_tcon_set_mux,
    .setup_lvds_phy = awtiming_setup_lvds_phy,
};

constexpr awtiming_quirks sun8i_a33_quirks{
    .has_channel_0 = true,
    .has_lvds_alt = true,
    .supports_lvds = true,
    .dclk_min_div = 1,
    .setup_lvds_phy = sun6i_tcon_setup_lvds_phy,
};

constexpr awtiming_quirks sun8i_a83t_lcd_quirks{
    .has_channel_0 = true,
    .supports_lvds = true,
    .dclk_min_div = 1,
    .setup_lvds_phy = sun6i_tcon_setup_lvds_phy,
};

// Without channel 0 no minimum divider is given, since set_rgb_mode() is what uses it.
constexpr awtiming_quirks sun8i_a83t_tv_quirks{
    .has_channel_1 = true,
};

// With polarity_in_ch0, set_channel1_mode() writes the sync polarities to channel 0's register,
// although the chip's channel 0 is not declared here.
constexpr awtiming_quirks sun8i_r40_tv_quirks{
    .has_channel_1 = true,
    .polarity_in_ch0 = true,
    .set_mux = sun8i_r40_tcon_tv_set_mux,
};

constexpr awtiming_quirks sun8i_v3s_quirks{
    .has_channel_0 = true,
    .dclk_min_div = 1,
};

constexpr awtiming_quirks sun9i_a80_tcon_lcd_quirks{
    .has_channel_0 = true,
    .needs_edp_reset = true,
    .dclk_min_div = 1,
};

constexpr awtiming_quirks sun9i_a80_tcon_tv_quirks{
    .has_channel_1 = true,
    .needs_edp_reset = true,
};

// Shares the mux function of the TV controllers, which relies only on the controller's node and
// id; for an RGB encoder it skips the HDMI step and just routes the engine.
constexpr awtiming_quirks sun20i_d1_lcd_quirks{
    .has_channel_0 = true,
    .dclk_min_div = 1,
    .set_mux = sun8i_r40_tcon_tv_set_mux,
};

} // namespace

// The size is spelled out and there is no empty entry at the end, so a new chip must raise the
// count as well. Compatibles may share one set of quirks, as the A23 and A33 do.
constexpr std::array<of_device_id, 17> awtiming_of_table{{
    {"allwinner,sun4i-a10-tcon", &sun4i_a10_quirks},
    {"allwinner,sun5i-a13-tcon", &sun5i_a13_quirks},
    {"allwinner,sun6i-a31-tcon", &sun6i_a31_quirks},
    {"allwinner,sun6i-a31s-tcon", &sun6i_a31s_quirks},
    {"allwinner,sun7i-a20-tcon", &sun7i_a20_quirks},
    {"allwinner,sun7i-a20-tcon0", &sun7i_a20_tcon0_quirks},
    {"allwinner,sun7i-a20-tcon1", &sun7i_a20_quirks},
    {"allwinner,sun8i-a23-tcon", &sun8i_a33_quirks},
    {"allwinner,sun8i-a33-tcon", &sun8i_a33_quirks},
    {"allwinner,sun8i-a83t-tcon-lcd", &sun8i_a83t_lcd_quirks},
    {"allwinner,sun8i-a83t-tcon-tv", &sun8i_a83t_tv_quirks},
    {"allwinner,sun8i-r40-tcon-tv", &sun8i_r40_tv_quirks},
    {"allwinner,sun8i-v3s-tcon", &sun8i_v3s_quirks},
    {"allwinner,sun9i-a80-tcon-lcd", &sun9i_a80_tcon_lcd_quirks},
    {"allwinner,sun9i-a80-tcon-tv", &sun9i_a80_tcon_tv_quirks},
    {"allwinner,sun20i-d1-tcon-lcd", &sun20i_d1_lcd_quirks},
    {"allwinner,sun20i-d1-tcon-tv", &sun8i_r40_tv_quirks},
}};

} // namespace vestrel::kernel::sun4i
