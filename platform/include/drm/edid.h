// A sink's E-EDID: reading it over DDC, and what it means for a connector.
#pragma once

#include "base/bytes.h"
#include "platform/include/drm/connector.h"

namespace vestrel::kernel {

/// The base block and those extension blocks whose checksums are right; empty when there is no EDID.
struct drm_edid {
    Array<u8> raw;

    explicit operator bool() const { return static_cast<bool>(raw); }
    Bytes bytes() const { return raw.span(); }
};

drm_edid drm_edid_read_ddc(drm_connector&, i2c_adapter&);
/// Over the connector's own adapter.
drm_edid drm_edid_read(drm_connector&);
/// Whether a sink answers.
bool drm_probe_ddc(i2c_adapter&);

/// Replaces the connector's display information; an empty EDID clears it.
void drm_edid_connector_update(drm_connector&, const drm_edid&);
/// Adds the EDID's modes to the connector, and says how many.
size_t drm_edid_connector_add_modes(drm_connector&, const drm_edid&);

bool drm_detect_monitor_audio(const drm_edid&);
/// The CEC address that the sink gives its source, or CEC_PHYS_ADDR_INVALID.
u16 drm_edid_physical_address(const drm_edid&);

} // namespace vestrel::kernel
