// The transmitter as a DRM bridge: the formats that it converts between, and switching its output.
#include "platform/include/drm/atomic.h"
#include "platform/outside/dw-hdmi/transmitter.h"

namespace vestrel::kernel {

using namespace transmitter;

namespace {

// Offers DRM the bus formats that the transmitter can take in and send out, then switches its
// output. enable copies the chosen output format into the instance and derives the TMDS rate from
// it and the mode. The PHY's init depends on that rate, so it is set first. enable and disable
// both hold the instance's mutex and share phy_on, which records whether there is a running PHY to
// stop.
constexpr u32 rgb = MEDIA_BUS_FMT_RGB888_1X24;
constexpr u32 yuv444 = MEDIA_BUS_FMT_YUV8_1X24;
constexpr u32 yuv422 = MEDIA_BUS_FMT_UYVY8_1X16;
constexpr u32 yuv420 = MEDIA_BUS_FMT_UYYVYY8_0_5X24;

dw_hdmi& instance_of(drm_bridge& bridge)
{
    return static_cast<dw_hdmi&>(bridge);
}

// The bridge makes no connector of its own, so a caller that expects one gets einval. Having no
// next bridge counts as success.
Result<> attach(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    if (!(flags & DRM_BRIDGE_ATTACH_NO_CONNECTOR))
        return Error::einval;
    drm_bridge* next = instance_of(bridge).next_bridge;
    return next ? drm_bridge_attach(encoder, *next, &bridge, flags) : Result<>{};
}

drm_mode_status mode_valid(drm_bridge& bridge, const drm_display_info& display, const drm_display_mode& mode)
{
    dw_hdmi& hdmi = instance_of(bridge);
    return hdmi.plat->mode_valid ? hdmi.plat->mode_valid(hdmi, hdmi.plat->priv_data, display, mode) : MODE_OK;
}

/// What needs no conversion comes first. 4:2:0 is for modes that the sink cannot take in any other way. A
/// DVI sink takes RGB alone, whatever an extension of its EDID says of YCbCr.
BusFormats output_formats(drm_bridge& bridge, const drm_crtc_state& crtc, const drm_connector_state& state)
{
    const drm_display_info& display = state.connector->display_info;
    if (instance_of(bridge).plat->input_bus_encoding == HdmiInputEncoding::rgb || !display.is_hdmi)
        return {rgb};

    // A sink without SCDC cannot be told of scrambling or of the higher clock ratio, so a mode
    // that it takes either way goes out as 4:2:0. That halves the rate: 594 MHz becomes 297 MHz,
    // which is under the 340 MHz limit for both.
    const bool needs_420 = drm_mode_is_420_only(display, crtc.mode) ||
                           (drm_mode_is_420_also(display, crtc.mode) && !display.hdmi.scdc.supported);
    if (needs_420 && state.connector->ycbcr_420_allowed)
        return {yuv420};

    BusFormats formats;
    if (display.color_formats & DRM_COLOR_FORMAT_YCBCR444)
        formats.push_back(yuv444);
    if (display.color_formats & DRM_COLOR_FORMAT_YCBCR422)
        formats.push_back(yuv422);
    formats.push_back(rgb);
    return formats;
}

// The format that needs no conversion leads: RGB output gives {rgb, yuv444} and 4:2:2 gives
// {yuv422, yuv444}. 4:2:0 is only passed through.
BusFormats input_formats(drm_bridge&, const drm_crtc_state&, const drm_connector_state&, u32 output)
{
    if (output == yuv420)
        return {yuv420};
    return output == yuv444 ? BusFormats{yuv444, rgb} : BusFormats{output, yuv444};
}

u64 tmds_rate_of(const drm_display_mode& mode, u32 output_format)
{
    const u64 rate = mode.clock_hz() * (mode.flags & DRM_MODE_FLAG_DBLCLK ? 2 : 1);
    return output_format == yuv420 ? rate / 2 : rate;
}

void describe_video(dw_hdmi& hdmi, const drm_display_mode& mode)
{
    // The casts set how many bytes are written. At 32 bits, the input format at 0x12 would run on
    // into the output format at 0x14.
    hdmi.write_bytes(video::input_format, bytes_of(static_cast<u16>(hdmi.state->input_bus_cfg.format)));
    hdmi.write_bytes(video::output_format, bytes_of(static_cast<u16>(hdmi.output_format)));
    hdmi.write_bytes(video::width, bytes_of(mode.hdisplay));
    hdmi.write_bytes(video::height, bytes_of(mode.vdisplay));
    hdmi.write_bytes(video::tmds_khz, bytes_of(static_cast<u32>(hdmi.tmds_rate / 1000)));
}

void enable(drm_bridge& bridge, drm_atomic_state& update)
{
    dw_hdmi& hdmi = instance_of(bridge);
    const drm_connector& connector = *drm_atomic_get_new_connector_for_encoder(update, *bridge.encoder);
    const drm_display_mode& mode = connector.state->crtc->state->adjusted_mode;

    const auto guard = mutex_lock(hdmi.lock);
    hdmi.output_format = bridge.state->output_bus_cfg.format;
    hdmi.tmds_rate = tmds_rate_of(mode, hdmi.output_format);
    describe_video(hdmi, mode);

    // A failed start leaves phy_on false and the output off, so a later disable does not stop a
    // PHY that never started.
    if (const auto started = hdmi.phy->init(hdmi, hdmi.plat->phy_data, connector.display_info, mode);
        !started) {
        dev_err(*hdmi.owner, "The PHY does not start: %d\n", errno_of(started.error()));
        return;
    }
    hdmi.phy_on = true;

    const auto& metadata = connector.state->hdr_output_metadata;
    const bool with_metadata = metadata && hdmi.plat->use_drm_infoframe;
    if (with_metadata)
        hdmi.write_bytes(video::dynamic_range_payload, *metadata);
    // This comes last, when the PHY runs and the payload is in place. It writes the whole
    // register, so the infoframe bit of an earlier mode is cleared if there is no metadata now.
    hdmi.regs->write(video::control, video::enable(true) | video::dynamic_range_infoframe(with_metadata));
}

void disable(drm_bridge& bridge, drm_atomic_state&)
{
    dw_hdmi& hdmi = instance_of(bridge);

    const auto guard = mutex_lock(hdmi.lock);
    // The output stops before the PHY beneath it. Clearing phy_on in the same step as testing it
    // keeps a second disable from stopping the PHY again.
    hdmi.regs->write(video::control, 0);
    if (std::exchange(hdmi.phy_on, false))
        hdmi.phy->disable(hdmi, hdmi.plat->phy_data);
}

ConnectorStatus detect(drm_bridge& bridge, drm_connector&)
{
    dw_hdmi& hdmi = instance_of(bridge);
    return hdmi.phy->read_hpd(hdmi, hdmi.plat->phy_data);
}

drm_edid read_edid(drm_bridge& bridge, drm_connector& connector)
{
    return drm_edid_read_ddc(connector, instance_of(bridge).ddc_adapter);
}

} // namespace

constexpr drm_bridge_funcs transmitter::bridge_funcs{
    .attach = attach,
    .mode_valid = mode_valid,
    .atomic_enable = enable,
    .atomic_disable = disable,
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .atomic_get_output_bus_fmts = output_formats,
    .atomic_get_input_bus_fmts = input_formats,
    .detect = detect,
    .edid_read = read_edid,
};

// Tells the format of the latest enable, and is false before the first. It takes no lock, so a
// PHY's init can call it while enable holds the mutex.
bool dw_hdmi_bus_fmt_is_420(const dw_hdmi& hdmi)
{
    return hdmi.output_format == yuv420;
}

} // namespace vestrel::kernel
