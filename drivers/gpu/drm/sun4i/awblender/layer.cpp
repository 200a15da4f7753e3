// What UI and VI planes have in common: their creation, their check, and how they fetch their source.
#include "drivers/gpu/drm/sun4i/awblender/layer.h"

#include <algorithm>

#include "drivers/gpu/drm/sun4i/awblender/formats.h"
#include "drivers/gpu/drm/sun4i/awblender/registers.h"
#include "platform/include/drm/atomic.h"

namespace vestrel::kernel::sun4i {
namespace {

// Creates the planes of both kinds, vets their new states, and turns an accepted state into
// register words and a source window. Creation fills in the layer that all later calls read. The
// atomic check comes before any update: it refuses formats without a code and has the DRM helper
// clip the rectangles, and the update functions rely on both because they cannot fail. They then
// fetch through the channel's register bank, and scale when the window and the destination differ.
bool has_alpha(const sun8i_layer& layer)
{
    // A DE2 VI channel without the separate alpha register has nowhere to put a plane alpha, so it
    // gets no such property.
    return layer.kind == LayerKind::ui || layer.cfg->vi_alpha_in_fcc ||
           layer.cfg->layer_de_type != DeType::de2;
}

/// The two ends are in 16.16 fixed point.
SourceSpan source_span(u32 start, u32 end, u32 subsampling)
{
    // Fetching must begin on a whole chroma sample. With a start of 5.5, an end of 15.5 and a
    // subsampling of 2, the offset is 4, one pixel is skipped, the size is 10 + 1 rounded down to
    // 10, and the phase is 1.5.
    const u32 offset = align_down(start >> 16, subsampling);
    const u32 skipped = (start >> 16) - offset;
    const u32 size = align_down(((end - start) >> 16) + skipped, subsampling);
    // The minimum matters because size registers hold the size less one, and a zero would wrap
    // round.
    return {.offset = offset, .size = std::max(size, subsampling), .phase = start - (offset << 16)};
}

} // namespace

Result<u32> awblender_drm_format_to_hw(u32 format)
{
    const auto* row = std::ranges::find(de2_formats, format, &FormatCode::format);
    if (row == std::end(de2_formats))
        return Error::einval;
    return row->code;
}

Result<sun8i_layer*> sun8i_layer_create(drm_device& drm, const LayerDescription& description, LayerKind kind,
                                        const drm_plane_funcs& funcs, std::span<const u32> formats)
{
    device& dev = *drm.dev;
    // The device owns the layer, so the early returns below have nothing to free.
    sun8i_layer& layer = *TRY(devm_new<sun8i_layer>(dev));
    layer.kind = kind;
    layer.layer_index = description.index;
    layer.channel = description.channel;
    // These point at what the description refers to, not at the description, so the register map
    // and the configuration must outlive the plane.
    layer.regs = &description.regs;
    layer.cfg = &description.cfg;

    // The CRTC, which does not exist yet, claims its planes itself.
    TRY_LOG(drm_universal_plane_init(drm, layer, 0, funcs, formats, layer_modifiers, description.type), dev,
            "Couldn't initialize layer\n");
    if (has_alpha(layer))
        TRY_LOG(drm_plane_create_alpha_property(layer), dev, "Couldn't add alpha property\n");
    // Each plane starts at its own index; with four layers the range is 0 to 3.
    TRY_LOG(drm_plane_create_zpos_property(layer, description.index, 0, description.layer_count - 1), dev,
            "Couldn't add zpos property\n");
    return &layer;
}

Result<> sun8i_layer_atomic_check(drm_plane& plane, drm_atomic_state& update)
{
    const auto& layer = static_cast<sun8i_layer&>(plane);
    drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    // The plane is being switched off, so there is no framebuffer to look at.
    if (!state.crtc)
        return {};

    const drm_crtc_state* crtc_state = drm_atomic_get_new_crtc_state(update, *state.crtc);
    if (warn_on(!crtc_state))
        return Error::einval;

    const drm_format_info& format = *state.fb->format;
    // A UI channel cannot tell the overlapping codes apart: UYVY would be programmed as code 1,
    // which is AB24.
    if (!awblender_drm_format_to_hw(format.format) || (layer.kind == LayerKind::ui && format.is_yuv)) {
        pr_debug("Invalid plane format\n");
        return Error::einval;
    }

    PlaneLimits limits{.can_position = true, .can_update_disabled = true};
    if (layer.cfg->scaler_mask & bit(layer.channel)) {
        // Ratios of source to destination in 16.16 fixed point: from almost unlimited enlargement
        // to a reduction of just under 16 times. Channels without a scaler keep the default
        // limits.
        limits.min_scale = 1;
        limits.max_scale = 0xfffff;
    }
    // This also fills in the clipped rectangles and the visibility that the update functions read.
    return drm_atomic_helper_check_plane_state(state, crtc_state, limits);
}

RegisterBank channel_registers(const sun8i_layer& layer)
{
    // For channel 1 the bases are 0x3000, 0x1800 and 0x21000.
    switch (layer.cfg->layer_de_type) {
    case DeType::de2:
        return {*layer.regs, channel::de2_base(layer.channel)};
    case DeType::de3:
        return {*layer.regs, channel::de3_base(layer.channel)};
    case DeType::de33:
        return {*layer.regs, channel::de33_base(layer.channel)};
    }
}

Bits format_attribute(const drm_plane_state& state)
{
    // The lookup is dereferenced unchecked, which holds only for a state that has passed the
    // atomic check.
    return overlay::enable(true) | overlay::format(*awblender_drm_format_to_hw(state.fb->format->format));
}

Bits alpha_attribute(const drm_plane_state& state)
{
    // DRM's alpha has 16 bits and the field has eight: 0x8000 becomes 0x80. The comparison uses
    // the full value, so 0xff80 still counts as translucent although it is written as 0xff.
    return overlay::translucent(state.alpha != DRM_BLEND_ALPHA_OPAQUE) | overlay::alpha(state.alpha >> 8);
}

SourceWindow program_source(RegisterBank channel, Register channel_size, const drm_plane_state& state)
{
    const drm_format_info& format = *state.fb->format;
    const SourceSpan horizontal = source_span(state.src.x1, state.src.x2, format.hsub);
    const SourceSpan vertical = source_span(state.src.y1, state.src.y2, format.vsub);

    pr_debug("Layer source offset X: %d Y: %d\n", horizontal.offset, vertical.offset);
    pr_debug("Layer source size W: %d H: %d\n", horizontal.size, vertical.size);
    channel.write(overlay::size, size_word(horizontal.size, vertical.size));
    channel.write(channel_size, size_word(horizontal.size, vertical.size));
    return {horizontal, vertical};
}

bool needs_scaling(const SourceWindow& source, const drm_rect& destination)
{
    // A phase alone calls for the scaler, because the channel itself can only start at a whole
    // chroma sample.
    return source.horizontal.phase || source.vertical.phase ||
           std::cmp_not_equal(source.horizontal.size, destination.width()) ||
           std::cmp_not_equal(source.vertical.size, destination.height());
}

} // namespace vestrel::kernel::sun4i
