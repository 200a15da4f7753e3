// The probe that both generations share. All that it takes is managed, and goes in the reverse order.
#include "drivers/gpu/drm/mediatek/mdhdmicore.h"
#include "platform/include/i2c.h"
#include "platform/include/syscon.h"

namespace vestrel::kernel::mediatek {

namespace {

// Builds the transmitter from its device tree node: clocks, interrupt, registers, graph neighbours
// and PHY, then the audio codec's child device and the bridge. The helpers fill fields of one
// mdhdmi_tx and tie what they take to the device, so a failure at any step undoes the earlier
// ones. Neighbours that are not ready yet give eprobe_defer, which has the probe tried again
// later.
constexpr int output_port = 1;

void mdhdmi_put_adapter(i2c_adapter& adapter)
{
    i2c_put_adapter(&adapter);
}

void mdhdmi_put_device(device& dev)
{
    put_device(&dev);
}

void mdhdmi_unregister_audio_driver(platform_device& codec)
{
    platform_device_unregister(codec);
}

Result<> get_clocks(mdhdmi_tx& tx)
{
    device& dev = *tx.owner;
    const auto names = tx.conf->generation->clock_names;
    tx.clocks = TRY(devm_new_array<clk*>(dev, names.size()));
    // Clocks keep the order of clock_names, so the indices by which a generation picks its clocks
    // must match its list of names.
    for (size_t i = 0; i < names.size(); ++i)
        tx.clocks[i] = TRY_PROBE(devm_clk_get(dev, names[i]), dev, "Failed to get clocks\n");
    return {};
}

Result<> find_next_bridge(mdhdmi_tx& tx, const device_node* remote)
{
    // A plain connector needs no further bridge, so next_bridge stays null and this counts as
    // success.
    if (of_device_is_compatible(remote, "hdmi-connector"))
        return {};
    BridgeRef bridge = of_drm_find_and_get_bridge(remote);
    if (!bridge) {
        dev_err(*tx.owner, "Waiting for external bridge\n");
        return Error::eprobe_defer;
    }
    tx.next_bridge = TRY(devm_adopt(*tx.owner, std::move(bridge)));
    return {};
}

Result<> find_ddc_adapter(mdhdmi_tx& tx, const device_node* remote)
{
    device& dev = *tx.owner;
    const NodeRef bus = of_parse_phandle(remote, "ddc-i2c-bus");
    if (!bus)
        return dev_err_probe(dev, Error::einval, "No ddc-i2c-bus in connector\n");
    // The reference passes to tx.ddc here, and the action registered below gives it back, even if
    // registering it fails.
    tx.ddc = of_get_i2c_adapter_by_node(bus.get()).release();
    if (!tx.ddc)
        return dev_err_probe(dev, Error::eprobe_defer, "Failed to get ddc i2c adapter by node\n");
    return devm_add_action_or_reset<mdhdmi_put_adapter>(dev, *tx.ddc);
}

/// With the CEC controller come the system registers. eopnotsupp on a chip that has neither.
Result<> find_cec(mdhdmi_tx& tx)
{
    device& dev = *tx.owner;
    // The controller is looked for among the children of the transmitter's own parent node.
    const NodeRef node = of_get_compatible_child(of_get_parent(dev.of_node).get(), "mediatek,mt8173-cec");
    if (!node)
        return dev_err_probe(dev, Error::eopnotsupp, "Failed to find CEC node\n");

    device* cec = of_find_device_by_node(node.get()).release();
    if (!cec) {
        dev_err(dev, "Waiting for CEC device %pOF\n", node.get());
        return Error::eprobe_defer;
    }
    // Tied to the device before the lookup below, so a failure there still drops the reference.
    TRY(devm_add_action_or_reset<mdhdmi_put_device>(dev, *cec));

    tx.system_regs = TRY_PROBE(
        syscon_regmap_lookup_by_phandle_args(dev.of_node, "mediatek,syscon-hdmi", {&tx.system_offset, 1}),
        dev, "Failed to get system configuration registers\n");
    // Set last, so a non-null tx.cec implies that system_regs has been found too.
    tx.cec = cec;
    return {};
}

Result<> find_neighbours(mdhdmi_tx& tx)
{
    const NodeRef remote = of_graph_get_remote_node(tx.owner->of_node, output_port, 0);
    if (!remote)
        return Error::einval;
    TRY(find_next_bridge(tx, remote.get()));
    TRY(find_ddc_adapter(tx, remote.get()));

    const Result<> found = find_cec(tx);
    // Success returns here as well. A missing CEC node is the one error turned into success; a
    // deferral is passed on.
    if (found.error() != Error::eopnotsupp)
        return found;
    dev_info(*tx.owner, "CEC support unavailable: node not found\n");
    return {};
}

Result<> register_audio_codec(mdhdmi_tx& tx)
{
    // The codec's operations get the transmitter back from .data through tx_of.
    const hdmi_codec_pdata pdata{
        .ops = tx.conf->generation->codec_ops,
        .i2s = true,
        .no_capture_mute = true,
        .max_i2s_channels = 2,
        .data = &tx,
    };
    tx.audio_codec = TRY(platform_device_register_data(*tx.owner, hdmi_codec_device_name, bytes_of(pdata)));
    return devm_add_action_or_reset<mdhdmi_unregister_audio_driver>(*tx.owner, *tx.audio_codec);
}

void describe_bridge(mdhdmi_tx& tx)
{
    tx.of_node = tx.owner->of_node;
    tx.ops = DRM_BRIDGE_OP_DETECT | DRM_BRIDGE_OP_EDID | DRM_BRIDGE_OP_HPD;
    // The HDMI operations are announced if the generation can both write and clear the AVI
    // infoframe.
    if (tx.funcs->hdmi_clear_avi_infoframe && tx.funcs->hdmi_write_avi_infoframe)
        tx.ops |= DRM_BRIDGE_OP_HDMI | DRM_BRIDGE_OP_HDMI_SPD_INFOFRAME;
    tx.type = ConnectorType::hdmi_a;
    tx.vendor = "MediaTek";
    tx.product = "On-Chip HDMI";
    tx.interlace_allowed = tx.conf->generation->interlace_allowed;
}

} // namespace

Result<mdhdmi_tx*> mdhdmicore_probe(platform_device& dev)
{
    const auto* conf = device_get_match_data<mdhdmi_conf>(dev);
    if (!conf)
        return Error::enodev;
    // mdhdmi_tx derives from drm_bridge, so this one allocation holds both.
    mdhdmi_tx& tx = *TRY(devm_drm_bridge_alloc<mdhdmi_tx>(dev, *conf->generation->bridge_funcs));
    tx.owner = &dev;
    tx.conf = conf;

    TRY(get_clocks(tx));
    tx.irq = TRY(platform_get_irq(dev, 0));
    tx.regs = TRY(device_node_to_regmap(dev.of_node));
    TRY(find_neighbours(tx));
    tx.hdmi_phy = TRY_PROBE(devm_phy_get(dev, "hdmi"), dev, "Failed to get HDMI PHY\n");

    // Needed before the codec is registered, because mdhdmi_audio_get_eld finds the transmitter
    // through the driver data.
    dev.driver_data = &tx;
    TRY_PROBE(register_audio_codec(tx), dev, "Cannot register HDMI Audio driver\n");
    describe_bridge(tx);
    // Comes last, since from here on other drivers can find the bridge and call it.
    TRY_PROBE(devm_drm_bridge_add(dev, tx), dev, "Failed to add bridge\n");
    return &tx;
}

MODULE(.description = "MediaTek HDMI transmitter library");

} // namespace vestrel::kernel::mediatek
