// Switches the timing controller's channels and its vblank interrupt on and off.
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"

namespace vestrel::kernel::sun4i {
namespace {

/// While a channel runs, nobody else may change the rate of its clock.
void set_channel(regmap& regs, Register control, clk* clock, ChannelClockHold& hold, bool enable)
{
    regs.update(control, channel_control::enable(enable));
    if (enable) {
        hold.running = clk_prepare_enable(clock).value_or({});
        hold.rate = clk_rate_exclusive_get(clock).value_or({});
    } else {
        hold.rate.reset();
        hold.running.reset();
    }
}

void set_channel0(awtiming_dev& tcon, bool enable)
{
    warn_on(!tcon.quirks->has_channel_0);
    set_channel(*tcon.regs, channel0::control, tcon.dclk.get(), tcon.channel0_hold, enable);
}

void set_channel1(awtiming_dev& tcon, bool enable)
{
    warn_on(!tcon.quirks->has_channel_1);
    set_channel(*tcon.regs, channel1::control, tcon.channel1_clock, tcon.channel1_hold, enable);
}

void set_controller(awtiming_dev& tcon, bool enable)
{
    tcon.regs->update(global_control::reg, global_control::enable(enable));
}

void set_controller_and_lvds(awtiming_dev& tcon, const drm_encoder& encoder, bool enable)
{
    if (!enable) {
        tcon.regs->update(lvds_interface::reg, lvds_interface::enable(false));
        set_controller(tcon, false);
        return;
    }
    set_controller(tcon, true);
    tcon.regs->update(lvds_interface::reg, lvds_interface::enable(true));
    if (tcon.quirks->setup_lvds_phy)
        tcon.quirks->setup_lvds_phy(tcon, encoder);
}

} // namespace

void awtiming_set_status(awtiming_dev& tcon, const drm_encoder& encoder, bool enable)
{
    switch (encoder.encoder_type) {
    case EncoderType::none:
    case EncoderType::dsi:
        set_controller(tcon, enable);
        set_channel0(tcon, enable);
        break;
    case EncoderType::lvds:
        set_controller_and_lvds(tcon, encoder, enable);
        set_channel0(tcon, enable);
        break;
    case EncoderType::tmds:
    case EncoderType::tvdac:
        set_controller(tcon, enable);
        set_channel1(tcon, enable);
        break;
    default:
        pr_debug("Unknown encoder type, doing nothing...\n");
    }
}

void awtiming_enable_vblank(awtiming_dev& tcon, bool enable)
{
    pr_debug("%sabling VBLANK interrupt\n", enable ? "en" : "dis");
    tcon.regs->update(interrupts::reg,
                      Bits{interrupts::vblank_enables, enable ? interrupts::vblank_enables : 0});
}

} // namespace vestrel::kernel::sun4i
