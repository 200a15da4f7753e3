// The MIPI-DSI host as a device: a host on the DSI bus from probe on, and an output of the DRM device from
// bind on. A panel attaches only after that, and is announced as a hot-plug.
#include "base/scope_guard.h"
#include "drivers/gpu/drm/sun4i/awdsi/awdsi.h"
#include "platform/include/component.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel::sun4i {
namespace {

// Runs the DSI host through three nested lifetimes that share one sun6i_dsi: probe gathers
// registers, clocks and PHY and registers the host, bind adds the encoder and connector to the DRM
// device, and attach supplies the panel. The connector has no state of its own for this: detect
// and get_modes read the panel pointer that attach sets and detach clears. Each of those changes
// is followed by a hot-plug event if a DRM device is bound, so that clients ask again.
constexpr u64 mod_rate_hz = 297'000'000;

Result<> sun6i_dsi_attach(mipi_dsi_host& host, mipi_dsi_device& peripheral)
{
    sun6i_dsi& dsi = dsi_of(host);
    PanelRef panel = TRY(of_drm_find_panel(peripheral.of_node));
    // The DRM device is missing before bind, and not yet registered while the master is still
    // binding. Deferring makes the panel driver try again, and nothing has been stored by then.
    if (!dsi.drm || !dsi.drm->registered)
        return Error::eprobe_defer;

    dsi.attached = &peripheral;
    dsi.panel = std::move(panel);
    // Must follow the assignments, since handling the event calls the connector's detect, which
    // looks at dsi.panel.
    drm_kms_helper_hotplug_event(*dsi.drm);
    dev_info(*host.dev, "Attached device %s\n", peripheral.name);
    return {};
}

Result<> sun6i_dsi_detach(mipi_dsi_host& host, mipi_dsi_device&)
{
    sun6i_dsi& dsi = dsi_of(host);
    dsi.attached = nullptr;
    dsi.panel.reset();
    // The host outlives the binding, so a peripheral can detach when the DRM device is already
    // gone.
    if (dsi.drm)
        drm_kms_helper_hotplug_event(*dsi.drm);
    return {};
}

constexpr mipi_dsi_host_ops sun6i_dsi_host_ops{
    .attach = sun6i_dsi_attach,
    .detach = sun6i_dsi_detach,
    .transfer = sun6i_dsi_transfer,
};

// Null while no peripheral is attached, which detect reports as disconnected.
drm_panel* panel_of(drm_connector& connector)
{
    return container_of(connector, &sun6i_dsi::connector).panel.get();
}

size_t sun6i_dsi_get_modes(drm_connector& connector)
{
    return drm_panel_get_modes(panel_of(connector), connector);
}

ConnectorStatus sun6i_dsi_connector_detect(drm_connector& connector)
{
    return panel_of(connector) ? ConnectorStatus::connected : ConnectorStatus::disconnected;
}

constexpr drm_connector_helper_funcs connector_helper_funcs{.get_modes = sun6i_dsi_get_modes};
constexpr drm_connector_funcs connector_funcs = atomic_connector_funcs(sun6i_dsi_connector_detect);

Result<> sun6i_dsi_bind(device& dev, device&, void* data)
{
    auto& drm = *static_cast<drm_device*>(data);
    sun6i_dsi& dsi = *dev_get_drvdata<sun6i_dsi>(dev);

    dsi.encoder.helper_private = &sun6i_dsi_enc_helper_funcs;
    TRY_LOG(drm_simple_encoder_init(drm, dsi.encoder, EncoderType::dsi), dev,
            "Couldn't initialise the DSI encoder\n");
    // Needed for a failure of the connector alone. Once both objects exist nothing more can fail
    // here, and the master's mode configuration cleanup destroys them.
    ScopeGuard clean_up_encoder{[&] { drm_encoder_cleanup(dsi.encoder); }};
    // The mask 0x1 ties the encoder to the first CRTC.
    dsi.encoder.possible_crtcs = bit(0);

    dsi.connector.helper_private = &connector_helper_funcs;
    TRY_LOG(drm_connector_init(drm, dsi.connector, connector_funcs, ConnectorType::dsi), dev,
            "Couldn't initialise the DSI connector\n");
    drm_connector_attach_encoder(dsi.connector, dsi.encoder);
    clean_up_encoder.dismiss();

    // Opens the way for sun6i_dsi_attach, which defers while this is null.
    dsi.drm = &drm;
    return {};
}

void sun6i_dsi_unbind(device& dev, device&, void*)
{
    // The encoder and connector need no cleanup here, because the master cleans up the mode
    // configuration before it unbinds the components.
    dev_get_drvdata<sun6i_dsi>(dev)->drm = nullptr;
}

constexpr component_ops sun6i_dsi_ops{.bind = sun6i_dsi_bind, .unbind = sun6i_dsi_unbind};

/// All that the registers need, up to the clock that the map runs round each access.
Result<> get_register_access(sun6i_dsi& dsi)
{
    device& dev = *dsi.dev;
    const Mmio window =
        TRY_LOG(devm_platform_ioremap_resource(dev, 0), dev, "Couldn't map the DSI encoder registers\n");
    dsi.supply = TRY_PROBE(devm_regulator_get(dev, "vcc-dsi"), dev, "Couldn't get VCC-DSI supply\n");
    dsi.reset = TRY_LOG(devm_reset_control_get_shared(dev, nullptr), dev, "Couldn't get our reset line\n");
    dsi.regs =
        TRY_LOG(devm_regmap_init_mmio(dev, window, {.name = "mipi-dsi", .max_register = last_register}), dev,
                "Couldn't init regmap\n");
    // Variants with a module clock have two clocks and look them up by name. The others have a
    // single one, which is asked for without a name.
    dsi.bus_clock = TRY_PROBE(devm_clk_get(dev, dsi.variant->has_mod_clk ? "bus" : nullptr), dev,
                              "Couldn't get the DSI bus clock\n");
    return regmap_mmio_attach_clk(*dsi.regs, dsi.bus_clock);
}

Result<> sun6i_dsi_probe(platform_device& dev)
{
    const auto* variant = device_get_match_data<sun6i_dsi_variant>(dev);
    // The variant decides which clocks are fetched, so a device without match data can't be set
    // up.
    if (!variant)
        return Error::einval;

    sun6i_dsi& dsi = *TRY(devm_new<sun6i_dsi>(dev));
    // Bind and remove find the structure through the driver data, so it is set before the
    // component is added.
    dev.driver_data = &dsi;
    dsi.dev = &dev;
    dsi.variant = variant;
    dsi.host.dev = &dev;
    dsi.host.ops = &sun6i_dsi_host_ops;

    TRY(get_register_access(dsi));
    ScopeGuard detach_clock{[&] { regmap_mmio_detach_clk(*dsi.regs); }};

    // Kept in a local until the probe has succeeded, so an early return gives the exclusive rate
    // up again.
    ExclusiveRate mod_rate;
    if (variant->has_mod_clk) {
        dsi.mod_clock = TRY_LOG(devm_clk_get(dev, "mod"), dev, "Couldn't get the DSI mod clock\n");
        if (variant->set_mod_clk)
            mod_rate = clk_set_rate_exclusive(dsi.mod_clock, mod_rate_hz).value_or({});
    }
    dsi.dphy = TRY_LOG(devm_phy_get(dev, "dphy"), dev, "Couldn't get the MIPI D-PHY\n");

    TRY_LOG(mipi_dsi_host_register(dsi.host), dev, "Couldn't register MIPI-DSI host\n");
    ScopeGuard unregister_host{[&] { mipi_dsi_host_unregister(dsi.host); }};
    // Adding the last awaited component can bind the whole display at once, from inside this call.
    // What sun6i_dsi_bind uses must therefore be ready before it.
    TRY_LOG(component_add(dev, sun6i_dsi_ops), dev, "Couldn't register our component\n");

    unregister_host.dismiss();
    detach_clock.dismiss();
    dsi.mod_rate = std::move(mod_rate);
    return {};
}

void sun6i_dsi_remove(platform_device& dev)
{
    sun6i_dsi& dsi = *dev_get_drvdata<sun6i_dsi>(dev);
    // Goes first, as it unbinds the display and clears dsi.drm. A detach caused by unregistering
    // the host then sends no hot-plug event. The clock is detached from the register map last.
    component_del(dev, sun6i_dsi_ops);
    mipi_dsi_host_unregister(dsi.host);
    dsi.mod_rate.reset();
    regmap_mmio_detach_clk(*dsi.regs);
}

constexpr sun6i_dsi_variant sun6i_a31_mipi_dsi_variant{.has_mod_clk = true, .set_mod_clk = true};
constexpr sun6i_dsi_variant sun50i_a64_mipi_dsi_variant{.has_mod_clk = false, .set_mod_clk = false};
// Has a module clock but leaves its rate alone, unlike the A31 variant, which fixes it at 297 MHz.
constexpr sun6i_dsi_variant sun50i_a100_mipi_dsi_variant{.has_mod_clk = true, .set_mod_clk = false};

constexpr of_device_id sun6i_dsi_of_table[] = {
    {"allwinner,sun6i-a31-mipi-dsi", &sun6i_a31_mipi_dsi_variant},
    {"allwinner,sun50i-a64-mipi-dsi", &sun50i_a64_mipi_dsi_variant},
    {"allwinner,sun50i-a100-mipi-dsi", &sun50i_a100_mipi_dsi_variant},
};

constexpr platform_driver sun6i_dsi_platform_driver{
    .driver = {.name = "awdsi", .of_match_table = sun6i_dsi_of_table},
    .probe = sun6i_dsi_probe,
    .remove = sun6i_dsi_remove,
};

} // namespace

MODULE(.description = "Allwinner MIPI-DSI host", .init = platform_driver_init<sun6i_dsi_platform_driver>,
       .exit = platform_driver_exit<sun6i_dsi_platform_driver>, .of_aliases = sun6i_dsi_of_table);

} // namespace vestrel::kernel::sun4i
