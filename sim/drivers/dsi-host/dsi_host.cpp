// Drives the plain DSI host of the simulated boards. It is a bridge for as long as a panel is attached.
#include "platform/include/drm/panel.h"
#include "platform/include/list.h"
#include "platform/include/mipi_dsi.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

namespace {

// Payload bytes go to the first port one at a time; a write to the second sends them under the
// header it carries.
inline constexpr Register payload_port{0}, send_port{4};
inline constexpr Field data_type{5, 0}, virtual_channel{7, 6};

// `panel_bridge` is set while a panel is attached, and the bridge is registered for just that
// time. That is why `bridge_attach` can dereference it unchecked.
struct DsiHost : drm_bridge {
    mipi_dsi_host host;
    Mmio regs;
    BridgeRef panel_bridge;
};

DsiHost& from_host(mipi_dsi_host& host)
{
    return container_of(host, &DsiHost::host);
}

/// A peripheral without a node is the second link of a panel that another host stands for.
Result<> host_attach(mipi_dsi_host& host, mipi_dsi_device& peripheral)
{
    if (!peripheral.of_node)
        return {};
    DsiHost& dsi = from_host(host);
    // Fails if no panel is registered for the node, and then no bridge is added. The panel is
    // wrapped before the host's own bridge becomes visible, as attaching that one needs it.
    dsi.panel_bridge = TRY(drm_panel_bridge_create(TRY(of_drm_find_panel(peripheral.of_node))));
    drm_bridge_add(dsi);
    return {};
}

Result<> host_detach(mipi_dsi_host& host, mipi_dsi_device& peripheral)
{
    // The same test as in `host_attach`, so that a second link leaving does not take away a bridge
    // that it never added.
    if (peripheral.of_node) {
        drm_bridge_remove(from_host(host));
        from_host(host).panel_bridge.reset();
    }
    return {};
}

Result<size_t> host_transfer(mipi_dsi_host& host, const mipi_dsi_msg& message)
{
    // There is no port to read an answer from, so a message that expects one is refused before any
    // byte is written.
    if (!message.rx.empty())
        return Error::eopnotsupp;
    const Mmio regs = from_host(host).regs;
    for (const u8 byte : message.tx)
        regs.write(payload_port, byte);
    // Type 0x39 on channel 1 gives 0x39 | 1 << 6 = 0x79. This write comes last because it sends
    // what was loaded.
    regs.write(send_port, data_type(message.type) | virtual_channel(message.channel));
    return message.tx.size();
}

constexpr mipi_dsi_host_ops host_ops{.attach = host_attach, .detach = host_detach, .transfer = host_transfer};

Result<> bridge_attach(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    // The caller's flags are passed on unchanged, which leaves the choice about a connector to the
    // panel bridge.
    return drm_bridge_attach(encoder, *static_cast<DsiHost&>(bridge).panel_bridge, &bridge, flags);
}

BusFormats input_formats(drm_bridge&, const drm_crtc_state&, const drm_connector_state&, u32)
{
    return {MEDIA_BUS_FMT_RGB888_1X24};
}

constexpr drm_bridge_funcs bridge_funcs{
    .attach = bridge_attach,
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .atomic_get_input_bus_fmts = input_formats,
};

Result<> probe(platform_device& dev)
{
    DsiHost& dsi = *TRY(devm_drm_bridge_alloc<DsiHost>(dev, bridge_funcs));
    dsi.of_node = dev.of_node;
    dsi.regs = TRY(devm_platform_ioremap_resource(dev, 0));
    dsi.host.dev = &dev;
    dsi.host.ops = &host_ops;
    // Registering may create the peripherals, whose drivers can attach at once, so the registers
    // and operations are set before. The bridge itself is not added here but in `host_attach`.
    TRY(mipi_dsi_host_register(dsi.host));
    return devm_add_action_or_reset<mipi_dsi_host_unregister>(dev, dsi.host);
}

constexpr of_device_id matches[] = {{"vestrel,dsi-host"}};
constexpr platform_driver driver{.driver = {.name = "dsi-host", .of_match_table = matches}, .probe = probe};

} // namespace

MODULE(.description = "The DSI host of the simulated boards", .init = platform_driver_init<driver>,
       .exit = platform_driver_exit<driver>, .of_aliases = matches);

} // namespace vestrel::kernel
