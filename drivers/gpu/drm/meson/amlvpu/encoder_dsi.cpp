// The G12A's DSI output: ENCL feeding the DSI host, whose chain makes the connector.
#include "drivers/gpu/drm/meson/amlvpu/encoder_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/outputs.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"

namespace vestrel::kernel::meson {

// Enabling sets ENCL's timing and gamma table and then restarts the encoder with the YUV
// conversion off. Disabling stops the encoder and turns the conversion on again. Probing sets
// priv.encoder_dsi only when everything has succeeded, and removal goes by that pointer.
struct meson_encoder_dsi : Output {};

namespace {

constexpr int dsi_port = 2;
constexpr OutputKind dsi_kind{ConnectorType::dsi, EncoderType::dsi, "DSI", "transceiver"};

// DSI carries RGB, so the conversion to YUV that the other outputs need is off for as long as it runs.
constexpr RegisterWrite restart_in_rgb[] = {
    {encl::enable, 0}, RegisterWrite::set_bits(0x72a0, 0x8),
    {0x7260, 0},       RegisterWrite::update(output_matrix::control, output_matrix::enable(0)),
    {encl::enable, 1},
};

// The encoder is stopped first, so the conversion does not change under a running picture.
constexpr RegisterWrite stop_and_restore_yuv[] = {
    {encl::enable, 0}, RegisterWrite::update(output_matrix::control, output_matrix::enable(1))};

void meson_encoder_dsi_atomic_enable(drm_bridge& bridge, drm_atomic_state& update)
{
    amlvpu_priv& priv = priv_of(bridge);
    const drm_display_mode* mode = mode_to_enable(bridge, update);
    if (!mode)
        return;

    meson_venc_mipi_dsi_mode_set(priv, *mode);
    meson_encl_load_gamma(priv);
    // Has to come last: its final write starts ENCL, which by then has its timing and gamma.
    priv.io_base.write(restart_in_rgb);
}

void meson_encoder_dsi_atomic_disable(drm_bridge& bridge, drm_atomic_state&)
{
    priv_of(bridge).io_base.write(stop_and_restore_yuv);
}

constexpr drm_bridge_funcs meson_encoder_dsi_bridge_funcs = output_bridge_funcs({
    .atomic_enable = meson_encoder_dsi_atomic_enable,
    .atomic_disable = meson_encoder_dsi_atomic_disable,
});

} // namespace

Result<> meson_encoder_dsi_probe(amlvpu_priv& priv)
{
    device& dev = *priv.dev;
    auto& dsi = *TRY(devm_drm_bridge_alloc<meson_encoder_dsi>(dev, meson_encoder_dsi_bridge_funcs));
    const NodeRef remote = of_graph_get_remote_node(dev.of_node, dsi_port, 0);
    // Reported, but not a failure, so the VPU still comes up with its other outputs.
    if (!remote) {
        dev_err(dev, "DSI transceiver device is disabled");
        return {};
    }

    AddedOutput added = TRY(add_output(priv, dsi, dsi_kind, remote.get()));
    // No flags, unlike the composite and HDMI outputs, which pass DRM_BRIDGE_ATTACH_NO_CONNECTOR
    // and then create a connector themselves.
    TRY_PROBE(drm_bridge_attach(dsi.own_encoder, dsi, nullptr, 0), dev, "Failed to attach bridge\n");

    added.release();
    priv.encoder_dsi = &dsi;
    dev_dbg(dev, "DSI encoder initialized\n");
    return {};
}

void meson_encoder_dsi_remove(amlvpu_priv& priv)
{
    if (priv.encoder_dsi)
        remove_output(std::exchange(priv.encoder_dsi, nullptr));
}

} // namespace vestrel::kernel::meson
