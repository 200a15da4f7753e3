// The state of one LCDIF, which the device's side and the modesetting side of the driver share.
#pragma once

#include "platform/include/clk.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/drm/held_event.h"
#include "platform/include/mmio.h"

namespace vestrel::kernel::lcdif {

/// The layer's shadow load: the flush asks for it, and a vblank that finds it still pending did not latch
/// the layer's registers.
void lcdif_request_load(drm_crtc&);
bool lcdif_load_pending(drm_crtc&);

struct LcdifClock {
    clk* handle = nullptr;
    RunningClock running;
};

struct lcdif_drm_private {
    Mmio regs;
    LcdifClock pix;
    LcdifClock axi;
    LcdifClock disp_axi;
    int irq = 0;
    DrmRef drm;
    drm_plane primary;
    drm_crtc crtc;
    /// Taken at the flush and sent by the first vblank that finds the layer latched after it.
    HeldFlipEvent event{FrameStatus::shadow_load(lcdif_request_load, lcdif_load_pending)};

    /// A commit goes on even if the clocks have failed to start, but must then leave the registers alone.
    bool is_clocked() const { return static_cast<bool>(pix.running); }
};

struct lcdif_crtc_state : drm_crtc_state {
    u32 bus_format = 0;
    u32 bus_flags = 0;
};

inline lcdif_drm_private& lcdif_of(const drm_device& drm)
{
    return *static_cast<lcdif_drm_private*>(drm.dev_private);
}

/// Creates the plane and the CRTC.
Result<> lcdif_kms_init(lcdif_drm_private&);

} // namespace vestrel::kernel::lcdif
