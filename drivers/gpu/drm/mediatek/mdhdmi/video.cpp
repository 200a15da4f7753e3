// The first-generation transmitter's register lock, and the change of its link to a new mode.
#include "base/math.h"
#include "drivers/gpu/drm/mediatek/mdhdmi/mdhdmi.h"
#include "platform/include/smccc.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v1 {

namespace {

/// Asks the secure firmware to let the normal world at the transmitter's registers.
constexpr SecureCall open_registers{.function = 0x82000001, .arguments = {0x14000904, 0x80000000}};

void settle()
{
    usleep_range(2000, 4000);
}

// Leaves the mute command at 1. On the way to unblank_link, configure_link brings it back to 0
// through prepare_link.
void blank_link(mdhdmi_tx& tx)
{
    tx.regs->update(video_output::reg, video_output::enable(0));
    mute_audio(tx, true);
    // Only a change of the field counts as a command. An earlier blanking may have left a 1 here,
    // and writing 1 over it would mute nothing.
    tx.regs->update(av_mute::reg, av_mute::mute(0));
    settle();
    tx.regs->update(av_mute::reg, av_mute::mute(1));
}

void unblank_link(mdhdmi_tx& tx)
{
    tx.regs->update(video_output::reg, video_output::enable(1));
    mute_audio(tx, false);
    // After the last mode change the field still holds 0b10, so it passes through 0b01 first to
    // make the second write a change.
    tx.regs->update(av_mute::reg, av_mute::unmute(av_mute::arm_unmute));
    settle();
    tx.regs->update(av_mute::reg, av_mute::unmute(av_mute::send_unmute));
}

Result<> set_pll(mdhdmi_tx& tx, u32 wanted_hz)
{
    clk* pll = tx.clocks[pll_clock];
    TRY_LOG(clk_set_rate(pll, wanted_hz), *tx.owner, "Failed to set PLL to %u Hz: %d\n", wanted_hz,
            try_errno);

    const u64 actual_hz = clk_get_rate(pll);
    // Both rates are rounded to whole kHz. For a wanted 148500000 Hz, 148499600 Hz also gives
    // 148500 and passes, while 148499400 Hz gives 148499 and is logged as a warning. Either way
    // the mode change goes on.
    const bool close_enough = div_round_closest(actual_hz, 1000) == div_round_closest(wanted_hz, 1000);
    dev_printk(close_enough ? LogLevel::debug : LogLevel::warning, tx.owner, "Want PLL %u Hz, got %lu Hz\n",
               wanted_hz, actual_hz);
    return {};
}

void restart_on_new_clock(mdhdmi_tx& tx)
{
    update_system(tx, system_config::reg, system_config::pause_for_new_clock);
    settle();
    // The steps are separate writes, so bit 16 is set again before the low three bits are cleared.
    for (const Bits step : system_config::run_on_new_clock)
        update_system(tx, system_config::reg, step);

    update_system(tx, system_power::reg, system_power::reset(1));
    update_system(tx, system_power::reg, system_power::reset(0));
    tx.regs->write(leave_reset_first);
    update_system(tx, system_power::reg, system_power::after_reset);
    tx.regs->write(leave_reset_last);
}

void configure_link(mdhdmi_tx& tx)
{
    // The clock is in kHz, and vdisplay counts the lines of the whole frame, so 1080i has 1080
    // here and not 540. The register bit is inverted: it is 1 for all other modes.
    const bool is_1080i = tx.mode.interlaced() && tx.mode.clock == 74250 && tx.mode.vdisplay == 1080;
    tx.regs->update(link_config::reg, link_config::dvi(tx.dvi_mode));
    tx.regs->write(prepare_link);
    tx.regs->update(scan_config::reg, scan_config::not_1080i(!is_1080i));
}

} // namespace

void mdhdmi_hw_make_reg_writable(mdhdmi_tx& tx, bool enable)
{
    // The firmware gets the same request for enable and disable. On that path only the two updates
    // below tell the directions apart.
    if (tx.conf->unlock_through_system_registers)
        update_system(tx, system_config::reg, enable ? system_config::unlock : system_config::lock);
    else
        arm_smccc_smc(open_registers);
    update_system(tx, system_config::reg, system_config::writable(enable));
    update_system(tx, system_power::reg, enable ? system_power::on : system_power::off);
}

void change_mode(mdhdmi_tx& tx)
{
    blank_link(tx);
    // An enable powers the PHY on twice, which could not make up for a count below -1.
    if (tx.phy_power >= 0)
        power_phy_off(tx);
    // On failure the link stays blanked and the PHY is not powered on again.
    if (const auto tuned = set_pll(tx, tx.mode.clock_hz()); !tuned) {
        dev_err(*tx.owner, "Failed to set vpll: %d\n", errno_of(tuned.error()));
        return;
    }
    restart_on_new_clock(tx);
    configure_link(tx);
    power_phy_on(tx);
    mdhdmi_aud_output_config(tx, tx.mode);
    unblank_link(tx);
}

} // namespace vestrel::kernel::mediatek::v1
