// Where the HDMI connector framework and the ELD join the rest of the display core.
#pragma once

#include "platform/include/drm/atomic.h"

namespace vestrel::kernel::host {

/// For a bridge connector whose chain has this HDMI bridge.
drm_mode_status hdmi_connector_mode_valid(const drm_bridge&, const drm_connector&, const drm_display_mode&);
/// Keeps the state's colour format if the sink takes the mode in it, falls back to RGB if not, and works
/// out the character rate. A change of format needs a mode set.
Result<> hdmi_connector_check(const drm_bridge&, drm_connector&, drm_atomic_state&);

/// All zeros for an EDID without a CEA extension.
decltype(drm_connector::eld) eld_of(Bytes edid);

} // namespace vestrel::kernel::host
