// The planes of the VI channels: up to three buffers, coarse and fine scaling, and colour conversion.
#include <algorithm>

#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awblender/formats.h"
#include "drivers/gpu/drm/sun4i/awblender/mixer.h"
#include "drivers/gpu/drm/sun4i/awblender/registers.h"
#include "drivers/gpu/drm/sun4i/awblender/scaler.h"
#include "drivers/gpu/drm/sun4i/crtc.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/outside/drm_dma_helper.h"

namespace vestrel::kernel::sun4i {
namespace {

// Programs the VI planes, whose sources may be subsampled YUV in several buffers. An update writes
// the attribute, then the source size, the scalers, the colour conversion and the buffers, all
// from one checked state; a hidden plane only has its attribute cleared. Scaling has two stages:
// the coarse one drops pixels and lines until the source suits the module clock and the line
// buffer, and the fine one resizes what is left to the destination. The display engine generation
// decides the formats, the colour properties and where alpha goes.
constexpr u32 rgb_line_limit = 2048;

/// What is left of the source after the coarse scaler, which drops whole pixels and lines.
struct CoarseSize {
    u32 width;
    u32 height;
};

/// The source lines that the channel can take in for each line on the screen, in per cent, with a fifth of
/// the module clock to spare.
u64 vertical_ability(u64 mod_rate, const drm_display_mode& mode, u32 line_length)
{
    // A clock of 148.5 MHz over 2200 by 1125 gives 60. The product is widened to 64 bits before it
    // is multiplied, and fractions of a frame are dropped.
    const u64 frames_a_second = quotient_or_zero(mode.clock_hz(), u64{mode.htotal} * mode.vtotal);
    // The factor 80 is four fifths times 100 per cent. At 300 MHz, with 1080 lines, 60 frames and
    // a line length of 1920, the result is 192, or 1.92 source lines for each one shown.
    return quotient_or_zero(mod_rate * 80, mode.vdisplay * frames_a_second * line_length);
}

/// The fine scaler is limited by the module clock downwards, and by its line buffer across.
CoarseSize choose_coarse_size(const sun8i_layer& layer, const SourceWindow& source,
                              const drm_plane_state& state)
{
    const drm_format_info& format = *state.fb->format;
    // The cast is unchecked: the plane's CRTC must be driven by a mixer of this driver. It also
    // needs a CRTC in the state, which the visibility test in the update ensures.
    const u64 mod_rate = clk_get_rate(static_cast<awblender_dev&>(engine_of(*state.crtc)).mod_clock);
    const u64 lines_shown = state.dst.height();
    CoarseSize size{source.horizontal.size, source.vertical.size};

    const u64 ability =
        vertical_ability(mod_rate, state.crtc->state->mode, std::max<u32>(state.dst.width(), size.width));
    // Showing 2160 lines on 1080 needs 200 per cent. With an ability of 192 the height is cut to
    // 1080 * 192 / 100 = 2073 lines.
    if (ability < u64{size.height} * 100 / lines_shown) {
        pr_debug("Using vertical coarse scaling\n");
        // At least one whole chroma line must remain, or the chroma height would be zero and wrap
        // in the size word.
        size.height = std::max<u64>(lines_shown * ability / 100, format.vsub);
    }

    // An RGB source 3840 pixels wide is cut to 2048; subsampled formats have a limit that depends
    // on the mixer.
    const u32 line_limit = is_subsampled(format) ? layer.cfg->yuv_line_limit : rgb_line_limit;
    if (size.width > line_limit) {
        pr_debug("Using horizontal coarse scaling\n");
        size.width = line_limit;
    }
    return size;
}

Scaling fine_scaling(const SourceWindow& source, CoarseSize coarse, const drm_rect& dst)
{
    const auto axis = [](u32 size, u32 destination, u32 phase) {
        return AxisScaling{
            .source = size, .destination = destination, .step = (size << 16) / destination, .phase = phase};
    };
    return {axis(coarse.width, dst.width(), source.horizontal.phase),
            axis(coarse.height, dst.height(), source.vertical.phase)};
}

Bits coarse_word(u32 from, u32 to)
{
    // Equal sizes mean nothing to drop, and a zero word leaves the coarse stage unused.
    return from == to ? Bits{} : vi_channel::coarse_from(from) | vi_channel::coarse_to(to);
}

void update_scalers(const sun8i_layer& layer, const SourceWindow& source, const drm_plane_state& state)
{
    // Only the scaler can bring subsampled chroma up to size.
    const bool scales = is_subsampled(*state.fb->format) || needs_scaling(source, state.dst);
    pr_debug(scales ? "HW scaling is enabled\n" : "HW scaling is not needed\n");

    // Starting from the full size makes the coarse words below zero when nothing scales, which
    // clears those of an earlier state.
    CoarseSize coarse{source.horizontal.size, source.vertical.size};
    if (scales) {
        coarse = choose_coarse_size(layer, source, state);
        sun8i_vi_scaler_setup(layer, fine_scaling(source, coarse, state.dst), *state.fb->format);
    }
    sun8i_vi_scaler_enable(layer, scales);

    const RegisterBank regs = channel_registers(layer);
    const Bits horizontal = coarse_word(source.horizontal.size, coarse.width);
    const Bits vertical = coarse_word(source.vertical.size, coarse.height);
    // Chroma takes the same pair as luma, counted in luma pixels, so both are reduced by the same
    // ratio.
    regs.write(vi_channel::coarse_luma_horizontal, horizontal);
    regs.write(vi_channel::coarse_chroma_horizontal, horizontal);
    regs.write(vi_channel::coarse_luma_vertical, vertical);
    regs.write(vi_channel::coarse_chroma_vertical, vertical);
}

void update_attribute(const sun8i_layer& layer, const drm_plane_state& state)
{
    // This bit settles the overlap of the codes: code 1 is AB24 with it and UYVY without.
    Bits attribute = format_attribute(state) | overlay::rgb(!state.fb->format->is_yuv);
    if (layer.cfg->layer_de_type != DeType::de2)
        attribute |= alpha_attribute(state);
    channel_registers(layer).write(overlay::attribute, attribute);

    // The register has a fixed place in the mixer's map, so it is written through the map and not
    // through the channel's bank.
    if (layer.cfg->vi_alpha_in_fcc)
        layer.regs->write(fcc_alpha::reg, fcc_alpha::alpha(state.alpha >> 8));
}

void update_buffers(RegisterBank regs, const drm_plane_state& state)
{
    const drm_framebuffer& fb = *state.fb;
    // Three buffers fill the pitches at 0x0c to 0x14 and the addresses at 0x18 to 0x20. Registers
    // of buffers that the format lacks keep their old values.
    for (u32 plane = 0; plane < fb.format->num_planes; ++plane) {
        pr_debug("Layer %d. line width: %d bytes\n", plane + 1, fb.pitches[plane]);
        regs.write(overlay::pitches + 4 * plane, fb.pitches[plane]);

        const dma_addr_t address = drm_fb_dma_get_gem_addr(fb, state, plane);
        pr_debug("Setting %d. buffer address to %pad\n", plane + 1, static_cast<const void*>(&address));
        regs.write(vi_channel::addresses + 4 * plane, low_32_bits(address));
    }
}

void sun8i_vi_layer_atomic_update(drm_plane& plane, drm_atomic_state& update)
{
    const auto& layer = static_cast<sun8i_layer&>(plane);
    const drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    const RegisterBank regs = channel_registers(layer);
    // This must come before anything that reads the framebuffer, the CRTC or the destination size,
    // which serves as a divisor.
    if (!is_shown(state)) {
        regs.write(overlay::attribute, 0);
        return;
    }

    update_attribute(layer, state);
    pr_debug("Updating VI channel %d overlay %d\n", layer.channel, layer.overlay_index);
    update_scalers(layer, program_source(regs, vi_channel::size, state), state);
    // Needed on every visible update, as a change from YUV to RGB has to switch the conversion off
    // again.
    sun8i_csc_config(layer, state);
    update_buffers(regs, state);
}

constexpr drm_plane_funcs sun8i_vi_layer_funcs = atomic_plane_funcs();

constexpr drm_plane_helper_funcs sun8i_vi_layer_helper_funcs{
    .atomic_check = sun8i_layer_atomic_check,
    .atomic_update = sun8i_vi_layer_atomic_update,
};

/// Only DE3 has a matrix for BT.2020.
ColorProperties color_properties_of(DeType type)
{
    using enum ColorEncoding;
    return {
        .encodings = type == DeType::de3 ? set_of(bt601, bt709, bt2020) : set_of(bt601, bt709),
        .ranges = set_of(ColorRange::limited, ColorRange::full),
        .default_encoding = bt709,
        .default_range = ColorRange::limited,
    };
}

} // namespace

Result<drm_plane*> sun8i_vi_layer_init_one(drm_device& drm, const LayerDescription& description)
{
    using Formats = std::span<const u32>;
    const DeType type = description.cfg.layer_de_type;
    // DE3.3 takes the DE3 list too.
    const Formats formats =
        type == DeType::de2 ? Formats{sun8i_vi_layer_formats} : sun8i_vi_layer_de3_formats;

    sun8i_layer* layer =
        TRY(sun8i_layer_create(drm, description, LayerKind::vi, sun8i_vi_layer_funcs, formats));
    // The properties attach to a plane that is already initialised, so this has to follow the
    // creation.
    TRY_LOG(drm_plane_create_color_properties(*layer, color_properties_of(type)), *drm.dev,
            "Couldn't add encoding and range properties!\n");
    layer->helper_private = &sun8i_vi_layer_helper_funcs;
    return layer;
}

} // namespace vestrel::kernel::sun4i
