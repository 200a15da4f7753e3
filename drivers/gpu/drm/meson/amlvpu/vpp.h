// The video post-processor, which scales and blends the layers and feeds one of the encoders.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"

namespace vestrel::kernel::meson {

enum class VppOutput : u32 { encl = 0, enci = 5, encp = 10 };

/// Leaves the OSD scaler off and both scalers' filters loaded.
void meson_vpp_init(amlvpu_priv&);
void meson_vpp_setup_mux(amlvpu_priv&, VppOutput);

} // namespace vestrel::kernel::meson
