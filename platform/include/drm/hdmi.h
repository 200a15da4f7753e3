// What an HDMI source owes its sink: infoframes that describe the picture, and the scrambler's settings.
#pragma once

#include "platform/include/drm/connector.h"
#include "platform/include/hdmi_infoframe.h"

namespace vestrel::kernel {

/// For an RGB picture. einval for an aspect ratio that neither the frame nor a VIC can express.
Result<hdmi_avi_infoframe> drm_hdmi_avi_infoframe_from_display_mode(const drm_connector*,
                                                                    const drm_display_mode&);
/// einval unless the sink is an HDMI one, and for a 3D layout that HDMI does not have.
Result<hdmi_vendor_infoframe> drm_hdmi_vendor_infoframe_from_display_mode(const drm_connector*,
                                                                          const drm_display_mode&);

/// Has the connector's HDMI bridge send the AVI, SPD and vendor infoframes of the new state; the audio
/// one follows the stream and not the mode. A DVI sink gets none of the four.
Result<> drm_atomic_helper_connector_hdmi_update_infoframes(drm_connector&, drm_atomic_state&);

/// Each changes one bit of the sink's TMDS configuration, over the SCDC channel of HDMI 2.0.
Result<> drm_scdc_set_scrambling(drm_connector&, bool on);
Result<> drm_scdc_set_high_tmds_clock_ratio(drm_connector&, bool high);

} // namespace vestrel::kernel
