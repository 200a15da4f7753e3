// What the sources of the first-generation transmitter's driver share.
#pragma once

#include "drivers/gpu/drm/mediatek/mdhdmi/registers.h"
#include "drivers/gpu/drm/mediatek/mdhdmicore.h"

namespace vestrel::kernel::mediatek::v1 {

/// Indices into the transmitter's clocks.
enum ClockIndex { pixel_clock, pll_clock, bit_clock, spdif_clock };

extern const drm_bridge_funcs mdhdmi_bridge_funcs;
extern const hdmi_codec_ops mdhdmi_audio_codec_ops;

/// Looks at the hot-plug line and tells the audio codec.
ConnectorStatus mdhdmi_update_plugged_status(mdhdmi_tx&);

inline void update_system(mdhdmi_tx& tx, Register reg, Bits bits)
{
    tx.system_regs->update(reg + tx.system_offset, bits);
}

void mdhdmi_hw_make_reg_writable(mdhdmi_tx&, bool enable);
/// Blanks the link, moves it to the stored mode and brings picture and sound back.
void change_mode(mdhdmi_tx&);

void mute_audio(mdhdmi_tx&, bool mute);
void mdhdmi_aud_output_config(mdhdmi_tx&, const drm_display_mode&);

/// A frame that cannot be made is reported and left out.
void send_infoframes(mdhdmi_tx&);

} // namespace vestrel::kernel::mediatek::v1
