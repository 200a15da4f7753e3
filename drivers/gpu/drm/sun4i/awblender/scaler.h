// The polyphase scalers of the channels.
#pragma once

#include "drivers/gpu/drm/sun4i/awblender/layer.h"

namespace vestrel::kernel::sun4i {

/// The sizes are in pixels, the step and the phase in 16.16 fixed point.
struct AxisScaling {
    u32 source;
    u32 destination;
    u32 step;
    u32 phase;
};

struct Scaling {
    AxisScaling horizontal;
    AxisScaling vertical;
};

void sun8i_ui_scaler_enable(const sun8i_layer&, bool enable);
void sun8i_ui_scaler_setup(const sun8i_layer&, const Scaling&);

/// On DE3.3 the UI channels have this kind too.
void sun8i_vi_scaler_enable(const sun8i_layer&, bool enable);
void sun8i_vi_scaler_setup(const sun8i_layer&, const Scaling&, const drm_format_info&);

} // namespace vestrel::kernel::sun4i
