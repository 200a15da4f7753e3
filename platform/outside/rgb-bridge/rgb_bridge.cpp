// A bridge that needs no programming: parallel pixels in, and a socket or a panel behind it. It may be
// wired to the sink's DDC bus and hot-plug line.
#include "platform/include/drm/bridge.h"
#include "platform/include/i2c.h"
#include "platform/include/interrupt.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

namespace {

// Allocated by `probe` as a whole, so that the callbacks can cast the drm_bridge they receive back
// to it. The base's `timings` is a pointer, and `input_timings` gives it something to point at for
// as long as the bridge lives.
struct RgbBridge : drm_bridge {
    drm_bridge* next = nullptr;
    BusFormats input_formats;
    drm_bridge_timings input_timings{};
};

Result<> attach(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    drm_bridge& next = *static_cast<RgbBridge&>(bridge).next;
    // The next bridge is told not to make a connector whatever the caller asked, since the one for
    // the whole chain is made below or by the caller.
    TRY(drm_bridge_attach(encoder, next, &bridge, DRM_BRIDGE_ATTACH_NO_CONNECTOR));
    if (!(flags & DRM_BRIDGE_ATTACH_NO_CONNECTOR))
        TRY(drm_bridge_connector_init(*encoder.dev, encoder));
    return {};
}

// The input formats do not depend on the output format asked for, so the last argument is ignored.
BusFormats input_formats(drm_bridge& bridge, const drm_crtc_state&, const drm_connector_state&, u32)
{
    return static_cast<RgbBridge&>(bridge).input_formats;
}

// The sink counts as connected when it answers on DDC; the level of the hot-plug line is not read.
// This needs `ddc`, which `connect_ddc` sets before it offers detection or requests the interrupt.
ConnectorStatus sense(const drm_bridge& bridge)
{
    return drm_probe_ddc(*bridge.ddc) ? ConnectorStatus::connected : ConnectorStatus::disconnected;
}

constexpr drm_bridge_funcs bridge_funcs{
    .attach = attach,
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .atomic_get_input_bus_fmts = input_formats,
    .detect = [](drm_bridge& bridge, drm_connector&) { return sense(bridge); },
    .edid_read = [](drm_bridge&, drm_connector& connector) { return drm_edid_read(connector); },
};

// Runs in a thread because probing DDC makes I2C transfers, which may sleep.
irqreturn_t hot_plug_thread(int, void* cookie)
{
    auto& bridge = *static_cast<drm_bridge*>(cookie);
    drm_bridge_hpd_notify(bridge, sense(bridge));
    return IRQ_HANDLED;
}

Result<> connect_ddc(device& dev, drm_bridge& bridge)
{
    const NodeRef bus = of_parse_phandle(dev.of_node, "ddc-i2c-bus");
    // Without a DDC bus the bridge offers no operations, and its interrupt is not looked at
    // either, as sensing the sink needs the bus.
    if (!bus)
        return {};
    AdapterRef adapter = of_get_i2c_adapter_by_node(bus.get());
    // The bus is named but its adapter is not there yet, so the probe is put off to be tried again
    // later.
    if (!adapter)
        return Error::eprobe_defer;
    // The device now owns the adapter reference. The interrupt is requested after this, so on
    // unbinding it is freed before the adapter is let go.
    bridge.ddc = TRY(devm_adopt(dev, std::move(adapter)));
    bridge.ops = DRM_BRIDGE_OP_DETECT | DRM_BRIDGE_OP_EDID;

    if (!of_property_present(dev.of_node, "interrupts"))
        return {};
    bridge.ops |= DRM_BRIDGE_OP_HPD;
    return devm_request_threaded_irq(
        dev, TRY(platform_get_irq(dev, 0)),
        {.thread = hot_plug_thread, .flags = IRQF_ONESHOT, .name = dev_name(dev), .cookie = &bridge});
}

Result<> probe(platform_device& dev)
{
    RgbBridge& bridge = *TRY(devm_drm_bridge_alloc<RgbBridge>(dev, bridge_funcs));
    // Port 1 is the output side. `attach` dereferences `next` unchecked, so it has to be found
    // before the bridge is added.
    bridge.next = TRY(devm_drm_of_get_bridge(dev, dev.of_node, 1, of_graph_any));
    bridge.of_node = dev.of_node;
    bridge.interlace_allowed = true;

    for (size_t i = 0; const auto format = of_property_read_u32(dev.of_node, "vestrel,bus-formats", i); ++i)
        bridge.input_formats.push_back(*format);
    if (bridge.input_formats.empty())
        bridge.input_formats = {MEDIA_BUS_FMT_RGB888_1X24};
    // Without the property `timings` stays null, which differs from flags of 0: the bridge then
    // states no bus flags at all.
    if (const auto flags = of_property_read_u32(dev.of_node, "vestrel,bus-flags")) {
        bridge.input_timings.input_bus_flags = *flags;
        bridge.timings = &bridge.input_timings;
    }

    TRY(connect_ddc(dev, bridge));
    // Added last, because another driver may find and attach the bridge from here on.
    return devm_drm_bridge_add(dev, bridge);
}

constexpr of_device_id matches[] = {{"vestrel,rgb-bridge"}};
constexpr platform_driver driver{.driver = {.name = "rgb-bridge", .of_match_table = matches}, .probe = probe};

} // namespace

MODULE(.description = "Transparent RGB bridges", .init = platform_driver_init<driver>,
       .exit = platform_driver_exit<driver>, .of_aliases = matches);

} // namespace vestrel::kernel
