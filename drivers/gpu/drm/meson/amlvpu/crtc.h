// The one CRTC. It takes the event of each commit, and at the following vsync writes the words that the
// planes have prepared and sends the event.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"
#include "platform/include/drm/held_event.h"

namespace vestrel::kernel::meson {

/// How an SoC switches its layers in. An empty slot is skipped.
struct LayerHooks {
    using Hook = void (*)(amlvpu_priv&);

    Hook enable_osd1;
    Hook enable_vd1;
    Hook enable_osd1_afbc = nullptr;
    Hook disable_osd1_afbc = nullptr;
    /// Added to the address of every register of VD1's fetch interface.
    u32 viu_offset = 0;
};

struct meson_crtc : drm_crtc {
    /// The vsync interrupt that writes the words of its commit sends it. Those words go out from the
    /// handler itself, so a flush before it began is in time for its frame.
    HeldFlipEvent event{FrameStatus::written_by_handler()};

    amlvpu_priv* priv;
    LayerHooks hooks;

    /// OSD1 shows an AFBC buffer, whose decoder needs the interrupt whether or not DRM does.
    bool vsync_forced;
    bool vsync_disabled;
};

/// Needs the primary plane.
Result<> meson_crtc_create(amlvpu_priv&);
/// The work of the vsync interrupt.
void meson_crtc_irq(amlvpu_priv&);

LayerHooks layer_hooks_of(VpuSoc);
/// Each writes one layer's shadow words and switches the layer in.
void commit_osd1(meson_crtc&);
void commit_vd1(meson_crtc&);

} // namespace vestrel::kernel::meson
