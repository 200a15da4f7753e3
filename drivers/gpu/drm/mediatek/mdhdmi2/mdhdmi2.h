// What the sources of the second-generation transmitter's driver share.
#pragma once

#include "drivers/gpu/drm/mediatek/mdhdmi2/registers.h"
#include "drivers/gpu/drm/mediatek/mdhdmicore.h"
#include "platform/include/interrupt.h"

namespace vestrel::kernel::mediatek::v2 {

/// Indices into the transmitter's clocks.
enum ClockIndex { hdcp_clock, hdcp24m_clock, split_clock, bus_clock };

extern const drm_bridge_funcs mtk_v2_hdmi_bridge_funcs;
extern const hdmi_codec_ops mdhdmi2_audio_codec_ops;

/// Power is counted. Each user keeps what it holds in a PowerHold, and so can drop nothing else.
Result<> mdhdmi2_enable(mdhdmi_tx&, PowerHold&);
void mdhdmi2_disable(mdhdmi_tx&, PowerHold&);
Result<> mdhdmi2_suspend(device&);
Result<> mdhdmi2_resume(device&);
void reset_transmitter(mdhdmi_tx&);

void silence_interrupts(mdhdmi_tx&);
void watch_hot_plug(mdhdmi_tx&, bool on);
/// Reads the hot-plug state, reports a change, and watches for the next.
void __mdhdmi2_isr_thread(mdhdmi_tx&);
irqreturn_t mdhdmi2_isr(int irq, void* tx);
irqreturn_t mdhdmi2_isr_thread(int irq, void* tx);

Result<> configure_phy(mdhdmi_tx&);
/// Programs the stored mode, and leaves the picture muted.
void mdhdmi2_output_set_display_mode(mdhdmi_tx&, const drm_connector_state&);
void send_av_mute(mdhdmi_tx&, AvMute);
void mute_video(mdhdmi_tx&, bool mute);

void mdhdmi2_hw_aud_mute(mdhdmi_tx&, bool mute);
void mdhdmi2_aud_output_config(mdhdmi_tx&, const drm_display_mode&);

void start_packet(regmap&, Packet);
Result<> mdhdmi2_hdmi_clear_avi_infoframe(drm_bridge&);
Result<> mdhdmi2_hdmi_write_avi_infoframe(drm_bridge&, Bytes frame);
Result<> mdhdmi2_hdmi_clear_hdmi_infoframe(drm_bridge&);
Result<> mdhdmi2_hdmi_write_hdmi_infoframe(drm_bridge&, Bytes frame);
Result<> mdhdmi2_hdmi_clear_spd_infoframe(drm_bridge&);
Result<> mdhdmi2_hdmi_write_spd_infoframe(drm_bridge&, Bytes frame);
Result<> mdhdmi2_hdmi_clear_audio_infoframe(drm_bridge&);
Result<> mdhdmi2_hdmi_write_audio_infoframe(drm_bridge&, Bytes frame);

void mdhdmi2_debugfs_init(drm_bridge&, dentry& directory);

/// Up to four bytes as a register holds them, the first in the lowest bits.
constexpr u32 word_of(Bytes bytes)
{
    u32 word = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        word |= u32{bytes[i]} << (8 * i);
    return word;
}

} // namespace vestrel::kernel::mediatek::v2
