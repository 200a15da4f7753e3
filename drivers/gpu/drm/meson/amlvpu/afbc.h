// The decoders through which OSD1 shows ARM AFBC buffers on GXM and G12A.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"

namespace vestrel::kernel::meson {

/// A frame takes reset, setup and enable, in this order, and is described by the OSD1 and AFBC members
/// of the state.
struct meson_afbcd_ops {
    Result<> (*init)(amlvpu_priv&);
    void (*exit)(amlvpu_priv&);
    void (*reset)(amlvpu_priv&);
    void (*enable)(amlvpu_priv&);
    void (*disable)(amlvpu_priv&);
    void (*setup)(amlvpu_priv&);
    /// The format bits of OSD1's configuration word, where they differ from those of a linear buffer.
    Result<u32> (*fmt_to_blk_mode)(u64 modifier, u32 format) = nullptr;
    bool (*supported_fmt)(u64 modifier, u32 format);
};

extern const meson_afbcd_ops meson_afbcd_gxm_ops;
extern const meson_afbcd_ops meson_afbcd_g12a_ops;

/// Does nothing on an SoC without a decoder.
inline void stop_afbc_decoder(amlvpu_priv& priv)
{
    if (priv.afbcd_ops) {
        priv.afbcd_ops->reset(priv);
        priv.afbcd_ops->disable(priv);
    }
}

} // namespace vestrel::kernel::meson
