// The HDMI output up to the transmitter: which modes the encoders and the clock tree can make, their
// set-up, and the sink's CEC address.
#include <algorithm>

#include "drivers/gpu/drm/meson/amlvpu/encoder_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/outputs.h"
#include "drivers/gpu/drm/meson/amlvpu/vclk.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "drivers/gpu/drm/meson/ycbcr420.h"
#include "platform/include/cec_notifier.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel::meson {

// A mode's path depends on its CEA number. With one, validation and enabling both take their
// clocks from cea_clocks(); with 0, the encoder's own mode check and the pixel clock decide. The
// atomic check stores the bus format agreed for the output, and the later enable turns it into the
// encoder's map, the clocks and the format word. Hot-plug reports reach the CEC notifier, which
// probing registers after the connector exists and detaching drops.
struct meson_encoder_hdmi : Output {
    drm_connector* connector;
    u32 output_bus_fmt;
    DeviceRef transmitter;
    CecNotifier cec_notifier;
};

namespace {

constexpr int hdmi_port = 1;
constexpr OutputKind hdmi_kind{ConnectorType::hdmi_a, EncoderType::tmds, "HDMI", "transceiver"};

/// The VPU delivers only YUV.
struct BusFormat {
    u32 code;
    // Handed to the encoder's set-up, while format_word goes to the format register once the
    // clocks are set.
    u32 ycrcb_map;
    u32 format_word;
};

// The first entry is the fallback of bus_format_for(), so 4:4:4 has to stay in front.
constexpr BusFormat bus_formats[] = {
    {MEDIA_BUS_FMT_YUV8_1X24, hdmi_format::yuv444_map, hdmi_format::yuv444},
    {MEDIA_BUS_FMT_UYYVYY8_0_5X24, hdmi_format::subsampled_map, hdmi_format::yuv420},
    {MEDIA_BUS_FMT_UYVY8_1X16, hdmi_format::subsampled_map, hdmi_format::yuv422},
};

/// 4:4:4 stands for any that is not listed.
const BusFormat& bus_format_for(u32 code)
{
    const auto* found = std::ranges::find(bus_formats, code, &BusFormat::code);
    return found == std::end(bus_formats) ? bus_formats[0] : *found;
}

// All in Hz.
struct CeaClocks {
    u64 phy;
    u64 vclk;
    u64 venc;
    u64 hdmi;
};

// In 4:2:0 two pixels travel in one clock, so a 594 MHz mode needs only 297 MHz.
u64 pixel_hz(const drm_display_mode& mode, bool yuv420)
{
    return mode.clock_hz() / (yuv420 ? 2 : 1);
}

// The encoder runs at vclk divided by the pixel repetition. A 594 MHz mode in 4:2:0 has hdmi at
// 297 MHz and both vclk and venc at 594 MHz. A double-clocked 13.5 MHz mode has hdmi at 27 MHz; if
// its encoder repeats as well, vclk is 54 MHz and venc 27 MHz.
CeaClocks cea_clocks(const drm_display_mode& mode, int vic, bool yuv420)
{
    const u64 pixel = pixel_hz(mode, yuv420);
    const u64 repeats = mode.flags & DRM_MODE_FLAG_DBLCLK ? 2 : 1;
    const u64 hdmi = pixel * repeats;
    const u64 vclk = meson_venc_hdmi_venc_repeat(vic) || yuv420 ? 2 * hdmi : hdmi;
    return {.phy = phy_bits_per_pixel * pixel, .vclk = vclk, .venc = vclk / repeats, .hdmi = hdmi};
}

meson_encoder_hdmi& own(drm_bridge& bridge)
{
    return static_cast<meson_encoder_hdmi&>(bridge);
}

drm_mode_status meson_encoder_hdmi_mode_valid(drm_bridge& bridge, const drm_display_info& sink,
                                              const drm_display_mode& mode)
{
    const amlvpu_priv& priv = priv_of(bridge);

    dev_dbg(*priv.dev, "Modeline \"%s\": %d %d %d %d %d %d %d %d %d %d 0x%x 0x%x\n", mode.name,
            drm_mode_vrefresh(mode), mode.clock, mode.hdisplay, mode.hsync_start, mode.hsync_end, mode.htotal,
            mode.vdisplay, mode.vsync_start, mode.vsync_end, mode.vtotal, mode.type, mode.flags);
    // A limit of 0 means that the sink named none. A mode above the limit may still pass if the
    // sink takes it in 4:2:0, which halves the clock.
    if (sink.max_tmds_clock && mode.clock > sink.max_tmds_clock && !drm_mode_is_420_only(sink, mode) &&
        !drm_mode_is_420_also(sink, mode))
        return MODE_BAD;

    const int vic = drm_match_cea_mode(mode);
    // 0 means that the mode is not a CEA one. Both its timing and its pixel clock then have to be
    // within what the hardware can make.
    if (vic == 0) {
        const drm_mode_status status = meson_venc_hdmi_supported_mode(mode);
        return status == MODE_OK ? meson_vclk_dmt_supported_freq(priv, mode.clock_hz()) : status;
    }
    if (!meson_venc_hdmi_supported_vic(vic))
        return MODE_BAD;

    // No bus format has been agreed at this stage, so whether 4:2:0 applies is worked out from the
    // sink and the mode.
    const CeaClocks clocks = cea_clocks(mode, vic, needs_ycbcr420(sink, mode));
    dev_dbg(*priv.dev, "%s: vclk:%luHz phy=%luHz venc=%luHz hdmi=%luHz\n", __func__, clocks.vclk, clocks.phy,
            clocks.venc, clocks.hdmi);
    return meson_vclk_vic_supported_freq(priv, clocks.phy, clocks.vclk);
}

void set_clocks(amlvpu_priv& priv, const drm_display_mode& mode, int vic, bool yuv420)
{
    // Outside CEA there is no repetition to allow for: vclk, venc and hdmi all run at the pixel
    // clock, and ENCI is not used.
    if (vic == 0) {
        const u64 pixel = pixel_hz(mode, yuv420);
        meson_vclk_setup(priv, VclkTarget::dmt, phy_bits_per_pixel * pixel, pixel, pixel, pixel, false);
        return;
    }

    const CeaClocks clocks = cea_clocks(mode, vic, yuv420);
    dev_dbg(*priv.dev, "phy:%luHz vclk=%luHz venc=%luHz hdmi=%luHz enci=%d\n", clocks.phy, clocks.vclk,
            clocks.venc, clocks.hdmi, priv.hdmi_use_enci);
    meson_vclk_setup(priv, VclkTarget::hdmi, clocks.phy, clocks.vclk, clocks.venc, clocks.hdmi,
                     priv.hdmi_use_enci);
}

// The encoder is enabled last, when its timing, the clocks and the format word are in place.
void meson_encoder_hdmi_atomic_enable(drm_bridge& bridge, drm_atomic_state& update)
{
    amlvpu_priv& priv = priv_of(bridge);
    const drm_display_mode* mode = mode_to_enable(bridge, update);
    if (!mode)
        return;
    const int vic = drm_match_cea_mode(*mode);
    const BusFormat& format = bus_format_for(own(bridge).output_bus_fmt);
    // Taken from the entry found and not from the stored code, so an unlisted format counts as
    // 4:4:4 throughout.
    const bool yuv420 = format.code == MEDIA_BUS_FMT_UYYVYY8_0_5X24;

    dev_dbg(*priv.dev, "\"%s\" vic %d\n", mode->name, vic);
    meson_venc_hdmi_mode_set(priv, vic, format.ycrcb_map, yuv420, *mode);
    set_clocks(priv, *mode, vic, yuv420);
    priv.io_base.write(hdmi_format::reg, format.format_word);
    dev_dbg(*priv.dev, "%s\n", priv.hdmi_use_enci ? "VENCI" : "VENCP");
    priv.io_base.write(hdmi_encoder_enable(priv.hdmi_use_enci), 1);
}

void meson_encoder_hdmi_atomic_disable(drm_bridge& bridge, drm_atomic_state&)
{
    stop_hdmi_source(priv_of(bridge));
}

// Nothing is converted here, so the input format has to equal the output format. The comparison is
// needed because bus_format_for() falls back: an RGB code gets the 4:4:4 entry, whose code
// differs, and the list comes back empty.
BusFormats meson_encoder_hdmi_get_inp_bus_fmts(drm_bridge&, const drm_crtc_state&, const drm_connector_state&,
                                               u32 output_format)
{
    return bus_format_for(output_format).code == output_format ? BusFormats{output_format} : BusFormats{};
}

// Keeps the agreed format for atomic_enable. New HDR metadata is marked as a mode change, so that
// the output is disabled and enabled again with it.
Result<> meson_encoder_hdmi_atomic_check(drm_bridge& bridge, drm_bridge_state& state,
                                         drm_crtc_state& crtc_state, drm_connector_state& connector_state)
{
    own(bridge).output_bus_fmt = state.output_bus_cfg.format;
    dev_dbg(*priv_of(bridge).dev, "output_bus_fmt %x\n", state.output_bus_cfg.format);

    // During a check the connector still has its old state.
    if (connector_state.hdr_output_metadata != connector_state.connector->state->hdr_output_metadata)
        crtc_state.mode_changed = true;
    return {};
}

void meson_encoder_hdmi_hpd_notify(drm_bridge& bridge, ConnectorStatus status)
{
    meson_encoder_hdmi& hdmi = own(bridge);
    // Empty if no device was found for the transmitter's node at probe.
    if (!hdmi.cec_notifier)
        return;

    // Unplugging makes the address invalid. If the sink is connected but its EDID cannot be read,
    // the address stays as it was.
    if (status != ConnectorStatus::connected)
        cec_notifier_set_phys_addr(*hdmi.cec_notifier, CEC_PHYS_ADDR_INVALID);
    else if (const drm_edid edid = drm_bridge_edid_read(*hdmi.next_bridge, *hdmi.connector))
        cec_notifier_set_phys_addr(*hdmi.cec_notifier, drm_edid_physical_address(edid));
}

void meson_encoder_hdmi_detach(drm_bridge& bridge)
{
    // The notifier was registered for the transmitter's device, so it goes before the reference to
    // that device.
    own(bridge).cec_notifier.reset();
    own(bridge).transmitter.reset();
}

constexpr drm_bridge_funcs meson_encoder_hdmi_bridge_funcs = output_bridge_funcs({
    .detach = meson_encoder_hdmi_detach,
    .mode_valid = meson_encoder_hdmi_mode_valid,
    .atomic_enable = meson_encoder_hdmi_atomic_enable,
    .atomic_disable = meson_encoder_hdmi_atomic_disable,
    .atomic_get_input_bus_fmts = meson_encoder_hdmi_get_inp_bus_fmts,
    .atomic_check = meson_encoder_hdmi_atomic_check,
    .hpd_notify = meson_encoder_hdmi_hpd_notify,
});

Result<> create_connector(meson_encoder_hdmi& hdmi)
{
    const amlvpu_priv& priv = *hdmi.priv;
    drm_connector& connector = *TRY_PROBE(drm_bridge_connector_init(*priv.drm, hdmi.own_encoder), *priv.dev,
                                          "Unable to create HDMI bridge connector\n");

    // The property of the colour depth keeps its initial value in the state, so there has to be one.
    drm_atomic_helper_connector_reset(connector);
    // GXBB gets no HDR metadata property, so user space cannot set any there.
    if (priv.compat != VPU_SOC_GXBB)
        drm_connector_attach_hdr_output_metadata_property(connector);
    // Lowest and highest are both 8, which pins the output to eight bits per component.
    TRY(drm_connector_attach_max_bpc_property(connector, 8, 8));
    connector.ycbcr_420_allowed = true;
    hdmi.connector = &connector;
    return {};
}

// A node without a device is no error and leaves the output without CEC. The transmitter is stored
// only after registration has succeeded; otherwise the local reference is dropped on return.
Result<> register_cec_notifier(meson_encoder_hdmi& hdmi, const device_node* remote)
{
    DeviceRef transmitter = of_find_device_by_node(remote);
    if (!transmitter)
        return {};
    hdmi.cec_notifier = TRY(cec_notifier_conn_register(*transmitter, *hdmi.connector));
    hdmi.transmitter = std::move(transmitter);
    return {};
}

} // namespace

Result<> meson_encoder_hdmi_probe(amlvpu_priv& priv)
{
    device& dev = *priv.dev;
    auto& hdmi = *TRY(devm_drm_bridge_alloc<meson_encoder_hdmi>(dev, meson_encoder_hdmi_bridge_funcs));
    const NodeRef remote = of_graph_get_remote_node(dev.of_node, hdmi_port, 0);
    // Logged as an error, yet the probe succeeds, so that a board without HDMI can still use its
    // other outputs.
    if (!remote) {
        dev_err(dev, "HDMI transceiver device is disabled");
        return {};
    }

    hdmi.interlace_allowed = true;
    AddedOutput added = TRY(add_output(priv, hdmi, hdmi_kind, remote.get()));
    TRY_PROBE(drm_bridge_attach(hdmi.own_encoder, hdmi, nullptr, DRM_BRIDGE_ATTACH_NO_CONNECTOR), dev,
              "Failed to attach bridge\n");
    // Follows the attaching, because the connector is built from the bridges in the encoder's
    // chain. The notifier in turn needs the connector.
    TRY(create_connector(hdmi));
    TRY(register_cec_notifier(hdmi, remote.get()));

    added.release();
    // Set only on full success. meson_encoder_hdmi_remove() takes null to mean that there is
    // nothing to remove.
    priv.encoder_hdmi = &hdmi;
    dev_dbg(dev, "HDMI encoder initialized\n");
    return {};
}

void meson_encoder_hdmi_remove(amlvpu_priv& priv)
{
    if (priv.encoder_hdmi)
        remove_output(std::exchange(priv.encoder_hdmi, nullptr));
}

} // namespace vestrel::kernel::meson
