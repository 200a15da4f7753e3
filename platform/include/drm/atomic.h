// Atomic updates. A state holds copies of the objects' states; it is checked as a whole, and then either
// takes effect as a whole or not at all. Once it is being committed, each object's `state` is the new one.
#pragma once

#include "platform/include/drm/bridge.h"
#include "platform/include/drm/plane.h"

namespace vestrel::kernel {

/// Each is null for an object that is not part of the update.
drm_plane_state* drm_atomic_get_new_plane_state(const drm_atomic_state&, const drm_plane&);
drm_plane_state* drm_atomic_get_old_plane_state(const drm_atomic_state&, const drm_plane&);
drm_crtc_state* drm_atomic_get_new_crtc_state(const drm_atomic_state&, const drm_crtc&);
drm_crtc_state* drm_atomic_get_old_crtc_state(const drm_atomic_state&, const drm_crtc&);
drm_connector_state* drm_atomic_get_new_connector_state(const drm_atomic_state&, const drm_connector&);
drm_connector_state* drm_atomic_get_old_connector_state(const drm_atomic_state&, const drm_connector&);
drm_bridge_state* drm_atomic_get_new_bridge_state(const drm_atomic_state&, const drm_bridge&);
drm_connector* drm_atomic_get_new_connector_for_encoder(const drm_atomic_state&, const drm_encoder&);

/// The new state of the CRTC that is to feed the encoder; null if its connector, that connector's state
/// or the CRTC's is not part of the update.
drm_crtc_state* drm_atomic_get_new_crtc_state_for_encoder(const drm_atomic_state&, const drm_encoder&);

/// Makes the planes that are on the CRTC part of the update.
Result<> drm_atomic_add_affected_planes(drm_atomic_state&, drm_crtc&);

/// Routes connectors to encoders, decides which CRTCs need a mode set, and has those modes validated,
/// the bus formats negotiated and the bridges checked.
Result<> drm_atomic_helper_check_modeset(drm_device&, drm_atomic_state&);
Result<> drm_atomic_normalize_zpos(drm_device&, drm_atomic_state&);
/// The planes' checks, then the CRTCs'.
Result<> drm_atomic_helper_check_planes(drm_device&, drm_atomic_state&);
/// The mode set's checks and the planes'; both once more if a plane or a CRTC asked for a mode set.
Result<> drm_atomic_helper_check(drm_device&, drm_atomic_state&);

Result<> drm_atomic_helper_commit(drm_device&, drm_atomic_state&, CommitMode);
/// Disables; mode sets; enables; and then, on the CRTCs that run, begin, the planes, and flush.
void drm_atomic_helper_commit_tail_rpm(drm_atomic_state&);

/// Switches every output off. This cannot fail.
void drm_atomic_helper_shutdown(drm_device&);
/// Stops hot-plug detection, remembers what is shown and switches it off; and the reverse.
Result<> drm_mode_config_helper_suspend(drm_device&);
Result<> drm_mode_config_helper_resume(drm_device&);

} // namespace vestrel::kernel
