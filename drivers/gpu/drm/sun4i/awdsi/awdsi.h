// What the files of awdsi share.
#pragma once

#include "drivers/gpu/drm/sun4i/awdsi/registers.h"
#include "drivers/gpu/drm/sun4i/dsi.h"

namespace vestrel::kernel::sun4i {

extern const drm_encoder_helper_funcs sun6i_dsi_enc_helper_funcs;

inline sun6i_dsi& dsi_of(mipi_dsi_host& host)
{
    return container_of(host, &sun6i_dsi::host);
}

Result<size_t> sun6i_dsi_transfer(mipi_dsi_host&, const mipi_dsi_msg&);

/// Ends whatever the sequencer is doing, and starts this.
void sun6i_dsi_start(regmap&, sequencer::Program);

/// Programs the packets and the timing of the video stream, which does not start yet.
void sun6i_dsi_setup_video(regmap&, const mipi_dsi_device&, const drm_display_mode&);

} // namespace vestrel::kernel::sun4i
