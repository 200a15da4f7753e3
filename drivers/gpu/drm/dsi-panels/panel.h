// One bound panel, and the routines that the driver's files share.
#pragma once

#include "drivers/gpu/drm/dsi-panels/descriptor.h"
#include "platform/include/drm/panel.h"
#include "platform/include/gpio.h"
#include "platform/include/regulator.h"

namespace vestrel::kernel::hx8279 {

struct hx8279_panel : drm_panel {
    /// The link that takes the commands, and the second one or null.
    std::array<mipi_dsi_device*, 2> dsi = {};
    std::array<regulator_bulk_data, 2> supplies = {{{"vdd"}, {"iovcc"}}};
    gpio_desc* enable_gpio = nullptr;
    gpio_desc* reset_gpio = nullptr;
    const hx8279_panel_desc* desc = nullptr;
    u8 cur_page = 0;

    /// The descriptor has nothing for these blocks of registers.
    bool skip_page0 = false;
    bool skip_goa = false;
    bool skip_page5 = false;
};

Result<> hx8279_probe(mipi_dsi_device&);
void hx8279_remove(mipi_dsi_device&);

/// Also sets the panel's three flags. einval for a descriptor that the registers cannot hold.
Result<> hx8279_validate_descriptor(hx8279_panel&);

/// Programs an IC that has just come out of reset.
void hx8279_write_configuration(hx8279_panel&, mipi_dsi_multi_context&);

} // namespace vestrel::kernel::hx8279
