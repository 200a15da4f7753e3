// The HDMI connector framework: it judges character rates, and makes the infoframes that a bridge sends.
#include "platform/host/drm/hdmi.h"

#include <algorithm>

#include "platform/host/drm/core.h"
#include "platform/include/drm/hdmi.h"

namespace vestrel::kernel {

namespace {

using Stereo = hdmi_vendor_infoframe::Stereo;

/// In the order of their numbers in a mode's flags, which count from 1.
constexpr Stereo stereo_layouts[] = {
    Stereo::frame_packing,     Stereo::field_alternative, Stereo::line_alternative,
    Stereo::side_by_side_full, Stereo::left_and_depth,    Stereo::left_depth_and_graphics,
    Stereo::top_and_bottom,    Stereo::side_by_side_half,
};

/// The 4K formats that HDMI 1.4 numbered, from 1, before CEA-861 did.
constexpr u8 vics_with_hdmi_vic[] = {95, 94, 93, 98};

// Gives 0 for a mode without 3D. Otherwise the number is one more than the index in
// stereo_layouts, so 8 is side_by_side_half at index 7.
u32 stereo_layout_number(const drm_display_mode& mode)
{
    return (mode.flags & DRM_MODE_FLAG_3D_MASK) >> std::countr_zero(DRM_MODE_FLAG_3D_MASK);
}

// Takes the mode by value, to clear the 3D bits in a copy: a 3D mode then gets the code of its
// flat timings. The result is 0 if CEA has no such mode.
u8 vic_of(drm_display_mode mode)
{
    mode.flags &= ~DRM_MODE_FLAG_3D_MASK;
    return drm_match_cea_mode(mode);
}

/// The vendor infoframe has room for either this code or a 3D layout.
u8 hdmi_vic_of(const drm_connector* connector, const drm_display_mode& mode)
{
    if (!connector || !connector->display_info.is_hdmi || stereo_layout_number(mode))
        return 0;
    // The position in the table is the code less one: VIC 95 gives 1, and VIC 93, at index 2,
    // gives 3.
    const auto* found = std::ranges::find(vics_with_hdmi_vic, vic_of(mode));
    return found == std::end(vics_with_hdmi_vic) ? 0 : found - vics_with_hdmi_vic + 1;
}

/// With eight bits a component.
u64 character_rate(const drm_display_mode& mode, HdmiColorFormat format)
{
    // A double-clocked mode sends each pixel twice. YCbCr 4:2:0 halves the rate, so a 594 MHz mode
    // needs 297 million characters a second.
    const u64 rate = mode.flags & DRM_MODE_FLAG_DBLCLK ? 2 * mode.clock_hz() : mode.clock_hz();
    return format == HdmiColorFormat::ycbcr420 ? rate / 2 : rate;
}

// RGB is taken whatever the sink says, which makes it the fallback. The 4:2:2 and 4:4:4 formats
// hang on the sink alone, but 4:2:0 is granted mode by mode.
bool sink_takes(const drm_display_info& sink, const drm_display_mode& mode, HdmiColorFormat format)
{
    switch (format) {
    case HdmiColorFormat::rgb:
        return true;
    case HdmiColorFormat::ycbcr422:
        return sink.is_hdmi && sink.color_formats & DRM_COLOR_FORMAT_YCBCR422;
    case HdmiColorFormat::ycbcr444:
        return sink.is_hdmi && sink.color_formats & DRM_COLOR_FORMAT_YCBCR444;
    case HdmiColorFormat::ycbcr420:
        return sink.is_hdmi && (drm_mode_is_420_also(sink, mode) || drm_mode_is_420_only(sink, mode));
    }
    return false;
}

drm_mode_status judge_rate(const drm_bridge& bridge, const drm_display_info& sink,
                           const drm_display_mode& mode, u64 rate)
{
    // The sink's limit is in kHz and the rate in Hz: 340000 allows up to 340,000,000. A limit of 0
    // means that the sink states none.
    if (sink.max_tmds_clock && rate > u64{1000} * sink.max_tmds_clock)
        return MODE_CLOCK_HIGH;
    // The bridge is asked only about rates within the sink's limit, and one without this callback
    // accepts them.
    const auto judge = bridge.funcs->hdmi_tmds_char_rate_valid;
    return judge ? judge(bridge, mode, rate) : MODE_OK;
}

// A bridge that has no callback for this kind of frame counts as a success, and nothing is packed.
// The buffer has the size of an SPD frame whatever the type, so a longer kind of frame would need
// a larger one.
template <class Frame>
Result<> send(drm_bridge& bridge, drm_bridge_funcs::WriteInfoframe write, const Frame& frame)
{
    std::array<u8, spd_infoframe_size> buffer;
    return write ? write(bridge, TRY(hdmi_infoframe_pack(frame, buffer))) : Result<>{};
}

// Stops at the first callback that fails and leaves the later ones uncalled. Audio is cleared too,
// although the update below does not write it.
Result<> clear_infoframes(drm_bridge& bridge)
{
    const drm_bridge_funcs& funcs = *bridge.funcs;
    for (const auto clear : {funcs.hdmi_clear_avi_infoframe, funcs.hdmi_clear_audio_infoframe,
                             funcs.hdmi_clear_spd_infoframe, funcs.hdmi_clear_hdmi_infoframe}) {
        if (clear)
            TRY(clear(bridge));
    }
    return {};
}

} // namespace

Result<hdmi_avi_infoframe> drm_hdmi_avi_infoframe_from_display_mode(const drm_connector* connector,
                                                                    const drm_display_mode& mode)
{
    TRY(host::fault_point("drm_hdmi_avi_infoframe_from_display_mode", Error::einval));
    const u8 vic = vic_of(mode);
    PictureAspect aspect = mode.picture_aspect_ratio;
    // A mode that names no aspect ratio takes the one that CEA gives its code.
    if (aspect == PictureAspect::none && vic)
        aspect = drm_display_mode_from_cea_vic(vic)->picture_aspect_ratio;
    // The frame's aspect field goes no further than 16:9. A wider ratio such as 64:27 can only be
    // told through the video code, so the field is left at none, and a mode without a code is
    // refused.
    if (aspect > PictureAspect::ratio_16_9) {
        if (!vic)
            return Error::einval;
        aspect = PictureAspect::none;
    }
    // A format goes out under one code only. A flat 3840x2160 mode with VIC 95 has video code 0
    // here and hdmi_vic 1 in the vendor infoframe; in 3D the vendor infoframe holds the layout, so
    // 95 stays here.
    return hdmi_avi_infoframe{
        .underscanned = true,
        .picture_aspect = static_cast<hdmi_avi_infoframe::Aspect>(aspect),
        .video_code = hdmi_vic_of(connector, mode) ? u8{0} : vic,
        .pixel_repeat = mode.flags & DRM_MODE_FLAG_DBLCLK ? u8{1} : u8{0},
    };
}

Result<hdmi_vendor_infoframe> drm_hdmi_vendor_infoframe_from_display_mode(const drm_connector* connector,
                                                                          const drm_display_mode& mode)
{
    const u32 layout = stereo_layout_number(mode);
    // The upper bound guards the lookup below, because the flags have room for numbers beyond the
    // last layout.
    if (!connector || !connector->display_info.is_hdmi || layout > std::size(stereo_layouts))
        return Error::einval;
    if (layout)
        return hdmi_vendor_infoframe{.stereo = stereo_layouts[layout - 1]};
    // For most modes this is 0, and the frame then names neither a code nor a layout.
    return hdmi_vendor_infoframe{.hdmi_vic = hdmi_vic_of(connector, mode)};
}

Result<> drm_atomic_helper_connector_hdmi_update_infoframes(drm_connector& connector,
                                                            drm_atomic_state& update)
{
    const drm_connector_state* state = drm_atomic_get_new_connector_state(update, connector);
    drm_bridge* bridge = host::bridge_with(connector, DRM_BRIDGE_OP_HDMI);
    if (!bridge || !state || !state->crtc)
        return Error::einval;
    // A sink that is not HDMI gets no infoframes, and those of an earlier sink must not stay on.
    if (!connector.display_info.is_hdmi)
        return clear_infoframes(*bridge);

    const drm_bridge_funcs& funcs = *bridge->funcs;
    // This is the CRTC's current state, not the one in the update, so the new state must already
    // be in place when this runs.
    const drm_display_mode& mode = state->crtc->state->adjusted_mode;
    auto avi = TRY(drm_hdmi_avi_infoframe_from_display_mode(&connector, mode));
    // The format that hdmi_connector_check settled on; the mode alone does not tell it.
    avi.color_format = state->hdmi.output_format;
    TRY(send(*bridge, funcs.hdmi_write_avi_infoframe, avi));

    if (bridge->ops & DRM_BRIDGE_OP_HDMI_SPD_INFOFRAME) {
        const auto spd = TRY(hdmi_spd_infoframe_init(bridge->vendor, bridge->product));
        TRY(send(*bridge, funcs.hdmi_write_spd_infoframe, spd));
    }
    const auto vendor = TRY(drm_hdmi_vendor_infoframe_from_display_mode(&connector, mode));
    return send(*bridge, funcs.hdmi_write_hdmi_infoframe, vendor);
}

drm_mode_status host::hdmi_connector_mode_valid(const drm_bridge& bridge, const drm_connector& connector,
                                                const drm_display_mode& mode)
{
    // RGB is the format that the check can fall back to, and no other has a higher rate here, so a
    // mode that passes is within the sink's limit in each of them.
    return judge_rate(bridge, connector.display_info, mode, character_rate(mode, HdmiColorFormat::rgb));
}

Result<> host::hdmi_connector_check(const drm_bridge& bridge, drm_connector& connector,
                                    drm_atomic_state& update)
{
    drm_connector_state& state = *drm_atomic_get_new_connector_state(update, connector);
    drm_crtc_state* crtc = state.crtc ? drm_atomic_get_new_crtc_state(update, *state.crtc) : nullptr;
    // A connector that is off, or whose CRTC is not in the update, has no mode to judge.
    if (!crtc)
        return {};

    const drm_display_info& sink = connector.display_info;
    drm_connector_hdmi_state& chosen = state.hdmi;
    // The format must be settled before the rate, which depends on it: falling back from 4:2:0 to
    // RGB doubles the rate, and can turn a mode that would have fitted into one that is refused.
    if (!sink_takes(sink, crtc->mode, chosen.output_format))
        chosen.output_format = HdmiColorFormat::rgb;
    chosen.output_bpc = 8;
    chosen.tmds_char_rate = character_rate(crtc->mode, chosen.output_format);
    if (judge_rate(bridge, sink, crtc->mode, chosen.tmds_char_rate) != MODE_OK)
        return Error::einval;

    if (chosen.output_format != drm_atomic_get_old_connector_state(update, connector)->hdmi.output_format)
        crtc->mode_changed = true;
    return {};
}

} // namespace vestrel::kernel
