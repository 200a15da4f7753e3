// Devices that share their power with a display panel, such as its touch controller. The property
// "panel" of a follower's node names the panel.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

struct drm_panel;
struct drm_panel_follower;

/// An empty slot is skipped. An error is logged, and does not stop the panel.
struct drm_panel_follower_funcs {
    Result<> (*panel_prepared)(drm_panel_follower&) = nullptr;
    Result<> (*panel_unpreparing)(drm_panel_follower&) = nullptr;
    Result<> (*panel_enabled)(drm_panel_follower&) = nullptr;
    Result<> (*panel_disabling)(drm_panel_follower&) = nullptr;
};

struct drm_panel_follower : Pinned {
    const drm_panel_follower_funcs* funcs = nullptr;
    drm_panel* panel = nullptr;
};

bool drm_is_panel_follower(const device&);
/// eprobe_defer while the panel is not there. If it is up already, the follower hears so at once.
Result<> drm_panel_add_follower(device&, drm_panel_follower&);
/// If the panel is up, the follower hears it go down first.
void drm_panel_remove_follower(drm_panel_follower&);

} // namespace vestrel::kernel
