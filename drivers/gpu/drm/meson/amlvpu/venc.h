// The three timing encoders: ENCI for standard-definition interlaced video, ENCP for the rest of HDMI, and
// ENCL for DSI. Whichever runs also raises the vsync interrupt.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu/encoder_timings.h"
#include "platform/include/drm/modes.h"
#include "platform/include/module.h"

namespace vestrel::kernel::meson {

/// Stops all three, with the video DAC, the HDMI PHY and the vsync interrupt.
void meson_venc_init(amlvpu_priv&);
void meson_venc_enable_vsync(amlvpu_priv&);
void meson_venc_disable_vsync(amlvpu_priv&);
void stop_hdmi_source(amlvpu_priv&);

/// The video DAC's two control words, wherever this SoC has them.
void write_video_dac(amlvpu_priv&, u32 first, u32 second);

/// Does nothing if that standard is set already.
void meson_venci_cvbs_mode_set(amlvpu_priv&, const EnciTiming&);
void start_enci_for_hdmi(amlvpu_priv&, const EnciTiming&);
/// Non-zero in one field and zero in the other.
u32 meson_venci_get_field(const amlvpu_priv&);

/// Whether ENCP can be given a record derived from this mode.
EXPORT drm_mode_status meson_venc_hdmi_supported_mode(const drm_display_mode&);
EXPORT bool meson_venc_hdmi_supported_vic(int vic);
/// Whether the encoder sends every pixel twice.
EXPORT bool meson_venc_hdmi_venc_repeat(int vic);
EXPORT void meson_venc_hdmi_mode_set(amlvpu_priv&, int vic, u32 ycrcb_map, bool yuv420,
                                     const drm_display_mode&);

EXPORT void meson_venc_mipi_dsi_mode_set(amlvpu_priv&, const drm_display_mode&);
/// A port that is not ready in time is warned of, and written all the same.
void meson_encl_load_gamma(amlvpu_priv&);

} // namespace vestrel::kernel::meson
