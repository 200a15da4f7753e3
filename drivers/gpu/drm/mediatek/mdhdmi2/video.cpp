// Programs the second-generation transmitter, its PHY and the sink's scrambler for a mode.
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/drm/hdmi.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

// Brings the transmitter to the mode stored in tx.mode: PHY rate first, then a reset, and then
// link rate, colour format and audio. Video and audio are muted between the reset and the rate and
// format changes, and lifting the video mute is left to other code.
constexpr int high_rate_khz = 340000;

void restart(mdhdmi_tx& tx)
{
    regmap& regs = *tx.regs;
    reset_transmitter(tx);
    udelay(2);
    regs.write(begin_mode_change);
    regs.update(interrupts::enable, interrupts::while_transmitting);
    watch_hot_plug(tx, true);
    regs.write(restore_after_reset);
    regs.write(prepare_video);
}

void set_link_rate(mdhdmi_tx& tx, drm_connector& connector)
{
    // The limit itself counts as high: 340000 kHz and 594000 kHz do, 297000 kHz does not.
    const bool high_rate = tx.mode.clock >= high_rate_khz;
    tx.regs->update(video_config::reg, high_rate ? video_config::high_rate : video_config::low_rate);

    const auto& scdc = connector.display_info.hdmi.scdc;
    if (!scdc.supported)
        return;
    // Also runs for a low rate, to switch off scrambling that an earlier mode may have left on in
    // the sink.
    if (scdc.scrambling)
        std::ignore = drm_scdc_set_scrambling(connector, high_rate);
    std::ignore = drm_scdc_set_high_tmds_clock_ratio(connector, high_rate);
}

void set_color_format(mdhdmi_tx& tx, HdmiColorFormat format)
{
    regmap& regs = *tx.regs;
    const bool downsample = format == HdmiColorFormat::ycbcr420;
    regs.update(tx.conf->tx_config, tx_config::ycbcr420(downsample));
    regs.force_update(downsampler::reg, downsample ? downsampler::on : downsampler::off);
    regs.update(output_format::reg, output_format::ycbcr420(downsample));
    // Has to follow the downsampler's off value, whose mask covers bit 0 and clears it.
    if (format == HdmiColorFormat::ycbcr444)
        regs.update(downsampler::reg, downsampler::for_ycbcr444);
}

} // namespace

Result<> configure_phy(mdhdmi_tx& tx)
{
    return phy_configure(tx.hdmi_phy, {.hdmi = {.tmds_char_rate = tx.mode.clock_hz()}});
}

void send_av_mute(mdhdmi_tx& tx, AvMute command)
{
    // The command travels in the general control packet, so it is stored before the packet is
    // started.
    tx.regs->update(general_control::reg, general_control::av_mute(command));
    start_packet(*tx.regs, Packet::general_control);
}

void mute_video(mdhdmi_tx& tx, bool mute)
{
    tx.regs->update(video_mute::reg, video_mute::on(mute));
}

void mdhdmi2_output_set_display_mode(mdhdmi_tx& tx, const drm_connector_state& state)
{
    drm_connector& connector = *state.connector;
    // A PHY failure is logged and the rest of the mode is still programmed.
    if (const auto configured = configure_phy(tx); !configured)
        dev_err(*tx.owner, "Setting clock=%d failed: %d", tx.mode.clock, errno_of(configured.error()));

    restart(tx);
    tx.regs->update(video_config::reg, video_config::hdmi_mode(connector.display_info.is_hdmi));
    udelay(5);

    mute_video(tx, true);
    mdhdmi2_hw_aud_mute(tx, true);
    send_av_mute(tx, AvMute::clear);
    tx.regs->update(general_control::reg, general_control::after_unmute);
    usleep_range(100, 150);

    set_link_rate(tx, connector);
    set_color_format(tx, state.hdmi.output_format);
    mdhdmi2_aud_output_config(tx, tx.mode);
}

} // namespace vestrel::kernel::mediatek::v2
