// The module dsipanelic: MIPI-DSI panels that are built on the Himax HX8279 driver IC.
#include "drivers/gpu/drm/dsi-panels/panel.h"
#include "platform/include/module.h"

namespace vestrel::kernel::hx8279 {

namespace {

constexpr of_device_id hx8279_of_match[] = {
    {"aoly,sl101pm1794fog-v15", &aoly_sl101pm1794fog_v15},
    {"startek,kd070fhfid078", &startek_kd070fhfid078},
};

constexpr mipi_dsi_driver hx8279_driver{
    .driver = {.name = "dsipanelic", .of_match_table = hx8279_of_match},
    .probe = hx8279_probe,
    .remove = hx8279_remove,
};

Result<> hx8279_driver_init()
{
    return mipi_dsi_driver_register_full(hx8279_driver);
}

void hx8279_driver_exit()
{
    mipi_dsi_driver_unregister(hx8279_driver);
}

} // namespace

MODULE(.description = "Himax HX8279 DriverIC panels driver", .init = hx8279_driver_init,
       .exit = hx8279_driver_exit, .of_aliases = hx8279_of_match);

} // namespace vestrel::kernel::hx8279
