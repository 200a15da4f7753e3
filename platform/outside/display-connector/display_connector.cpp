// The socket at the end of a chain of bridges. It only says what kind of connector the chain leads to.
#include "platform/include/drm/bridge.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

namespace {

Result<> attach(drm_bridge&, drm_encoder&, u32 flags)
{
    return flags & DRM_BRIDGE_ATTACH_NO_CONNECTOR ? Error::none : Error::einval;
}

constexpr drm_bridge_funcs bridge_funcs{.attach = attach};

Result<> probe(platform_device& dev)
{
    drm_bridge& bridge = *TRY(devm_drm_bridge_alloc<drm_bridge>(dev, bridge_funcs));
    bridge.of_node = dev.of_node;
    bridge.type = *device_get_match_data<ConnectorType>(dev);
    bridge.interlace_allowed = true;
    bridge.ycbcr_420_allowed = bridge.type == ConnectorType::hdmi_a;
    return devm_drm_bridge_add(dev, bridge);
}

constexpr ConnectorType composite = ConnectorType::composite;
constexpr ConnectorType hdmi = ConnectorType::hdmi_a;
constexpr ConnectorType vga = ConnectorType::vga;

constexpr of_device_id matches[] = {
    {"composite-video-connector", &composite},
    {"hdmi-connector", &hdmi},
    {"vga-connector", &vga},
};

constexpr platform_driver driver{.driver = {.name = "display-connector", .of_match_table = matches},
                                 .probe = probe};

} // namespace

MODULE(.description = "Display connectors", .init = platform_driver_init<driver>,
       .exit = platform_driver_exit<driver>, .of_aliases = matches);

} // namespace vestrel::kernel
