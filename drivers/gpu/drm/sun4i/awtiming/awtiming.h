// What the files of awtiming share.
#pragma once

#include <optional>

#include "drivers/gpu/drm/sun4i/crtc.h"
#include "drivers/gpu/drm/sun4i/master.h"
#include "platform/include/drm/connector.h"

namespace vestrel::kernel::sun4i {

/// The engine that feeds a timing controller, among those that are bound; or null.
display_engine* awtiming_find_engine(const sun4i_drv&, const device_node* tcon);
/// The number that the blocks at the far end of a port's endpoints have for this one.
Result<u32> awtiming_of_get_id_from_port(const device_node* port);

Result<sun4i_crtc*> sun4i_crtc_init(drm_device&, display_engine&, awtiming_dev&);

/// Switches the path to the encoder on or off.
void awtiming_set_status(awtiming_dev&, const drm_encoder&, bool enable);

/// What the sink that an encoder now feeds says of itself; null if it feeds none.
inline const drm_display_info* sink_of(const drm_encoder& encoder)
{
    for (const drm_connector* connector : drm_connectors(*encoder.dev)) {
        if (connector->encoder == &encoder)
            return &connector->display_info;
    }
    return nullptr;
}

/// Nothing unless the sink names exactly one.
inline std::optional<u32> only_bus_format(const drm_display_info* sink)
{
    if (!sink || sink->bus_formats.size() != 1)
        return std::nullopt;
    return sink->bus_formats[0];
}

} // namespace vestrel::kernel::sun4i
