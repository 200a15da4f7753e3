// The mixer: up to five channels, blended into the stream that one timing controller scans out.
#pragma once

#include "drivers/gpu/drm/sun4i/awblender/config.h"
#include "drivers/gpu/drm/sun4i/display_engine.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::sun4i {

/// The engine's register map is the one called "layers".
struct awblender_dev : display_engine {
    const awblender_cfg* cfg;
    OutOfReset reset;
    RunningClock running_bus;
    clk* mod_clock;
    RunningClock running_mod;
    /// DE3.3 has its global registers and its blender in maps of their own.
    regmap* top_regs;
    regmap* display_regs;
};

extern const display_engine_ops sun8i_engine_ops;

/// Leaves the mixer enabled, and showing black.
void awblender_init_hardware(awblender_dev&);

} // namespace vestrel::kernel::sun4i
