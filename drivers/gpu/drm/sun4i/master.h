// What the master hangs on the DRM device, for its components to find one another.
#pragma once

#include "drivers/gpu/drm/sun4i/display_engine.h"
#include "drivers/gpu/drm/sun4i/timing.h"

namespace vestrel::kernel::sun4i {

/// Both are in the order of binding.
struct sun4i_drv {
    List<display_engine, &display_engine::link> engine_list;
    List<awtiming_dev, &awtiming_dev::link> tcon_list;
};

inline sun4i_drv& master_of(const drm_device& drm)
{
    return *static_cast<sun4i_drv*>(drm.dev_private);
}

} // namespace vestrel::kernel::sun4i
