// The video input unit, which fetches the layers: its start-up, OSD1's colour pipeline, and the switches
// that route OSD1 through the AFBC decoder.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"

namespace vestrel::kernel::meson {

/// Leaves both OSD layers and VD1's decoder off.
void meson_viu_init(amlvpu_priv&);

/// For GXL and GXM, whose OSD1 converts to YUV itself. A reset loses the tables, so it loads them again.
void meson_viu_load_matrix(amlvpu_priv&);
void meson_viu_osd1_reset(amlvpu_priv&);

void meson_viu_gxm_enable_osd1_afbc(amlvpu_priv&);
void meson_viu_gxm_disable_osd1_afbc(amlvpu_priv&);
void meson_viu_g12a_enable_osd1_afbc(amlvpu_priv&);
void meson_viu_g12a_disable_osd1_afbc(amlvpu_priv&);

} // namespace vestrel::kernel::meson
