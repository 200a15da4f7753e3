// What the files of the master share.
#pragma once

#include "platform/include/component.h"

namespace vestrel::kernel::sun4i {

/// Lists every block of the master's pipelines, upstream ones first. False if there is none.
bool sun4i_drv_match_pipelines(device& master, component_match*&);

/// They create and destroy the DRM device, which is the master's driver data in between.
extern const component_master_ops sun4i_drv_master_ops;

} // namespace vestrel::kernel::sun4i
