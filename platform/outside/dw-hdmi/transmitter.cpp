// A stand-in for the HDMI transmitter library: the life of an instance, and its interrupt.
#include "platform/outside/dw-hdmi/transmitter.h"

#include "base/scope_guard.h"
#include "platform/include/interrupt.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

using namespace transmitter;

namespace {

// Creates a transmitter instance, handles its interrupt and takes it down again. Probing checks
// the platform data, finds the registers, verifies the identity, and adds the DDC adapter, the
// interrupt and finally the bridge; binding also attaches an encoder and makes a connector. The
// hard interrupt handler wakes DDC transfers itself and leaves cable changes to its thread, which
// can take the mutex.
constexpr regmap_config mapped_registers{
    .val_bits = 8,
    .reg_stride = 1,
    .max_register = last_register,
    .reg_read = [](void* window, u32 reg) -> u32 { return static_cast<Mmio*>(window)->read_byte(reg); },
    .reg_write = [](void* window, u32 reg, u32 value) { static_cast<Mmio*>(window)->write_byte(reg, value); },
};

// A regmap from the platform takes precedence. Otherwise the map's callbacks keep a pointer to
// hdmi.window, which is why the window is stored in the instance and not in a local.
Result<regmap*> find_registers(dw_hdmi& hdmi)
{
    if (hdmi.plat->regm)
        return hdmi.plat->regm;
    hdmi.window = TRY(devm_platform_ioremap_resource(*hdmi.owner, 0));
    return devm_regmap_init(*hdmi.owner, &hdmi.window, mapped_registers);
}

/// A graph that leads nowhere just ends the chain.
Result<drm_bridge*> find_next_bridge(device& dev, u32 port)
{
    // Port 0 means that the platform names no output port, so the graph is not searched.
    if (port == 0)
        return nullptr;
    const auto next = devm_drm_of_get_bridge(dev, dev.of_node, static_cast<int>(port), of_graph_any);
    return next.error() == Error::enodev ? nullptr : next;
}

// An external PHY needs a name, which the probe prints, and the built-in one needs all three of
// its tables.
bool describes_phy(const dw_hdmi_plat_data& plat)
{
    return plat.phy_ops ? plat.phy_name != nullptr : plat.mpll_cfg && plat.cur_ctr && plat.phy_config;
}

irqreturn_t handle_interrupt(int, void* cookie)
{
    auto& hdmi = *static_cast<dw_hdmi*>(cookie);
    // The line is shared, so an interrupt with no enabled event pending is left to the other
    // handlers.
    const u32 pending = hdmi.regs->read(events::pending) & hdmi.regs->read(events::enabled);
    if (!pending)
        return IRQ_NONE;

    // Only the bits that were read are acknowledged, and before they are acted on, so an event
    // that arrives later raises its bit anew.
    hdmi.regs->write(events::pending, pending);
    if (events::ddc_done.from(pending))
        wake_up(hdmi.ddc_done);
    return events::hot_plug.from(pending) ? IRQ_WAKE_THREAD : IRQ_HANDLED;
}

irqreturn_t handle_hot_plug(int, void* cookie)
{
    auto& hdmi = *static_cast<dw_hdmi*>(cookie);
    const ConnectorStatus status = hdmi.phy->read_hpd(hdmi, hdmi.plat->phy_data);
    const bool connected = status == ConnectorStatus::connected;
    // The sink's receiver is not sensed separately: the cable state stands for both arguments.
    dw_hdmi_setup_rx_sense(hdmi, connected, connected);
    drm_bridge_hpd_notify(hdmi, status);
    return IRQ_HANDLED;
}

void describe_bridge(dw_hdmi& hdmi)
{
    hdmi.of_node = hdmi.owner->of_node;
    hdmi.ops = DRM_BRIDGE_OP_DETECT | DRM_BRIDGE_OP_EDID | DRM_BRIDGE_OP_HPD;
    hdmi.type = ConnectorType::hdmi_a;
    hdmi.interlace_allowed = true;
    hdmi.ycbcr_420_allowed = hdmi.plat->ycbcr_420_allowed;
    hdmi.ddc = &hdmi.ddc_adapter;
}

Result<> attach_with_connector(dw_hdmi& hdmi, drm_encoder& encoder)
{
    TRY(drm_bridge_attach(encoder, hdmi, nullptr, DRM_BRIDGE_ATTACH_NO_CONNECTOR));
    drm_connector& connector = *TRY(drm_bridge_connector_init(*encoder.dev, encoder));
    if (hdmi.plat->use_drm_infoframe)
        drm_connector_attach_hdr_output_metadata_property(connector);
    return {};
}

} // namespace

Result<dw_hdmi*> dw_hdmi_probe(device& dev, const dw_hdmi_plat_data& plat)
{
    if (!describes_phy(plat))
        return Error::einval;

    dw_hdmi& hdmi = *TRY(devm_drm_bridge_alloc<dw_hdmi>(dev, bridge_funcs));
    hdmi.owner = &dev;
    hdmi.plat = &plat;
    hdmi.phy = plat.phy_ops ? plat.phy_ops : &own_phy_ops;
    hdmi.next_bridge = TRY(find_next_bridge(dev, plat.output_port));
    hdmi.regs = TRY(find_registers(hdmi));
    if (const u32 found = hdmi.regs->read(identity::reg); found != identity::expected) {
        dev_err(dev, "No HDMI transmitter here: its identity reads %#x\n", found);
        return Error::enodev;
    }
    dev_dbg(dev, "HDMI transmitter with PHY %s\n", plat.phy_ops ? plat.phy_name : "of its own");

    hdmi.ddc_adapter.name = "HDMI DDC";
    hdmi.ddc_adapter.algo = &ddc_algorithm;
    hdmi.ddc_adapter.algo_data = &hdmi;
    hdmi.ddc_adapter.dev.parent = &dev;
    TRY(i2c_add_adapter(hdmi.ddc_adapter));
    // Until the interrupt is requested, a failure has to take the adapter back out. After that, no
    // step of the probe can fail, and dw_hdmi_unbind does this work.
    ScopeGuard delete_adapter{[&] { i2c_del_adapter(hdmi.ddc_adapter); }};

    hdmi.irq = TRY(platform_get_irq(dev, 0));
    TRY(request_threaded_irq(hdmi.irq, {.handler = handle_interrupt,
                                        .thread = handle_hot_plug,
                                        .flags = IRQF_SHARED,
                                        .name = "dw-hdmi",
                                        .cookie = &hdmi}));
    delete_adapter.dismiss();

    // Events are enabled only now that the handler is installed and the registers and PHY
    // operations it uses are set.
    dw_hdmi_resume(hdmi);
    describe_bridge(hdmi);
    drm_bridge_add(hdmi);
    return &hdmi;
}

Result<dw_hdmi*> dw_hdmi_bind(device& dev, drm_encoder& encoder, const dw_hdmi_plat_data& plat)
{
    dw_hdmi& hdmi = *TRY(dw_hdmi_probe(dev, plat));
    // A failed attachment undoes the whole probe, including the interrupt and the adapter.
    ScopeGuard unbind{[&] { dw_hdmi_unbind(hdmi); }};
    TRY(attach_with_connector(hdmi, encoder));
    unbind.dismiss();
    return &hdmi;
}

void dw_hdmi_unbind(dw_hdmi& hdmi)
{
    drm_bridge_remove(hdmi);
    // Silences the device before its handler goes. The adapter outlasts the handler, which wakes
    // the transfers that wait on it.
    hdmi.regs->write(events::enabled, 0);
    free_irq(hdmi.irq, &hdmi);
    i2c_del_adapter(hdmi.ddc_adapter);
}

void dw_hdmi_resume(dw_hdmi& hdmi)
{
    // Stale events are cleared before any are enabled. The second write replaces the whole mask,
    // and a PHY with setup_hpd can then add hot-plug to it.
    hdmi.regs->write(events::pending, events::hot_plug(true) | events::ddc_done(true));
    hdmi.regs->write(events::enabled, events::ddc_done(true));
    if (hdmi.phy->setup_hpd)
        hdmi.phy->setup_hpd(hdmi, hdmi.plat->phy_data);
}

void dw_hdmi_setup_rx_sense(dw_hdmi& hdmi, bool hpd, bool rx_sense)
{
    const auto guard = mutex_lock(hdmi.lock);
    if (hdmi.phy->update_hpd)
        hdmi.phy->update_hpd(hdmi, hdmi.plat->phy_data, hpd && rx_sense);
}

MODULE(.description = "HDMI transmitter bridge library");

} // namespace vestrel::kernel
