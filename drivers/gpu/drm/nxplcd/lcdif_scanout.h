// The register sequences that start, steer and stop the LCDIF's scan-out. All need its clocks running.
#pragma once

#include "drivers/gpu/drm/nxplcd/lcdif_drv.h"

namespace vestrel::kernel::lcdif {

inline constexpr u32 lcdif_primary_plane_formats[] = {
    fourcc("RG16"), fourcc("RG24"), fourcc("XB24"), fourcc("XR15"), fourcc("XR12"),
    fourcc("XR24"), fourcc("YUYV"), fourcc("YVYU"), fourcc("UYVY"), fourcc("VYUY"),
};

/// Resets the block, programs everything, and switches the display and the layer on.
void lcdif_start_scanout(const lcdif_drm_private&, const lcdif_crtc_state&, const drm_plane_state&);
/// Takes effect with the next shadow load.
void lcdif_set_address(const lcdif_drm_private&, const drm_plane_state&);
void lcdif_stop_scanout(const lcdif_drm_private&);

} // namespace vestrel::kernel::lcdif
