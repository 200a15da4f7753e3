// The primary plane, OSD1.
#include <algorithm>

#include "drivers/gpu/drm/meson/amlvpu/afbc.h"
#include "drivers/gpu/drm/meson/amlvpu/modifiers.h"
#include "drivers/gpu/drm/meson/amlvpu/planes.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "drivers/gpu/drm/meson/amlvpu/viu.h"

namespace vestrel::kernel::meson {
namespace {

// Turns updates of the RGB layer into words in amlvpu_priv. The check refuses positions the
// hardware lacks; the update then settles whether the buffer is compressed, and the steps for
// format, geometry and buffer follow, branching on that or on the chip. All this happens under the
// DRM event lock, with osd1_enabled set at the end. Disabling stops the decoder, hides the layer
// at once and makes the next update count as a fresh start.
struct meson_plane : drm_plane {
    amlvpu_priv* priv;
    /// Whether the layer has been brought up since it was last disabled.
    bool enabled;
};

struct OsdFormat {
    u32 pixel_format;
    u32 config;
    /// What it asks of the second control word; a format without room for alpha leaves that alone.
    Bits alpha;
    /// As the G12A's AFBC decoder hands it over.
    u32 decoded_bits;
};

// Applied as (register & ~mask) | value, so the first clears no_alpha and the second sets it.
constexpr Bits with_alpha{osd1_second_control::no_alpha, 0};
constexpr Bits without_alpha{osd1_second_control::no_alpha, osd1_second_control::no_alpha};

constexpr OsdFormat osd_formats[] = {
    {fourcc("AR24"), 0x504, with_alpha, 32},
    {fourcc("AB24"), 0x508, with_alpha, 32},
    {fourcc("XR24"), 0x504, without_alpha, 32},
    {fourcc("XB24"), 0x508, without_alpha, 32},
    {fourcc("RG24"), 0x700, {}, 32},
    {fourcc("RG16"), 0x410, {}, 16},
};

// Built from osd_formats so that the two cannot drift apart: prepare_format dereferences its
// search in that table without a test for a miss.
constexpr auto supported_drm_formats = [] {
    std::array<u32, std::size(osd_formats)> formats{};
    std::ranges::transform(osd_formats, formats.begin(), &OsdFormat::pixel_format);
    return formats;
}();

constexpr u64 sparse_16x16 = arm_afbc::vendor | arm_afbc::blocks_16x16 | arm_afbc::sparse;
constexpr u64 sparse_32x8 = arm_afbc::vendor | arm_afbc::blocks_32x8 | arm_afbc::sparse;

constexpr u64 format_modifiers_default[] = {DRM_FORMAT_MOD_LINEAR};

constexpr u64 format_modifiers_afbc_gxm[] = {
    sparse_16x16 | arm_afbc::ytr,
    sparse_16x16 | arm_afbc::ytr | arm_afbc::split,
    DRM_FORMAT_MOD_LINEAR,
};

constexpr u64 format_modifiers_afbc_g12a[] = {
    sparse_16x16 | arm_afbc::split,
    sparse_16x16 | arm_afbc::ytr | arm_afbc::split,
    sparse_32x8,
    sparse_32x8 | arm_afbc::ytr,
    sparse_32x8 | arm_afbc::split,
    sparse_32x8 | arm_afbc::ytr | arm_afbc::split,
    DRM_FORMAT_MOD_LINEAR,
};

// The plane is created with this list, and meson_plane_format_mod_supported looks a compressed
// modifier up in it. The arrays have static storage, so the span stays valid after the return.
std::span<const u64> modifiers_of(VpuSoc soc)
{
    if (soc == VPU_SOC_GXM)
        return format_modifiers_afbc_gxm;
    if (soc == VPU_SOC_G12A)
        return format_modifiers_afbc_g12a;
    return format_modifiers_default;
}

constexpr bool has_afbc(VpuSoc soc)
{
    return soc == VPU_SOC_GXM || soc == VPU_SOC_G12A;
}

/// On an interlaced screen, in the lines of one field.
struct Destination {
    drm_rect corners;
    i32 height;
    bool interlaced;
};

// On an interlaced mode a plane of 1920 by 1080 becomes 1920 by 540, with corners.y2 at 540. The
// height is divided apart from the corners; the two agree because the check admits no crtc_y but
// 0.
Destination destination_of(const drm_plane_state& state)
{
    const bool interlaced = state.crtc->state->mode.interlaced();
    const i32 fields = interlaced ? 2 : 1;
    const auto width = static_cast<i32>(state.crtc_w);
    const auto height = static_cast<i32>(state.crtc_h);
    return {
        .corners = {state.crtc_x, state.crtc_y / fields, state.crtc_x + width,
                    (state.crtc_y + height) / fields},
        .height = height / fields,
        .interlaced = interlaced,
    };
}

// Widened to 64 bits because 2160 lines shifted by 20 no longer fit an i32. A destination of 0
// gives a step of 0 instead of a division by it.
constexpr u32 scaling_step(i32 source, i32 destination, unsigned fraction_bits)
{
    return destination ? (i64{source} << fraction_bits) / destination : 0;
}

OsdScalerWords scaler_words_for(i32 source_width, i32 source_height, const Destination& to)
{
    const drm_rect& corners = to.corners;
    const bool horizontal = source_width != corners.width();
    // Compared with the height in field lines, so on an interlaced screen a picture of 1080 lines
    // shown at full height counts as scaled, 1080 against 540. The scaler thus does the reduction
    // from frame to field.
    const bool vertical = source_height != to.height;
    if (!horizontal && !vertical)
        return {};

    OsdScalerWords words{
        .control = osd_scaler::on,
        .source_size = halves(source_width - 1, source_height - 1, 13),
        .output_columns = halves(corners.x1, corners.x2 - 1, 12),
        .output_lines = halves(corners.y1, corners.y2 - 1, 12),
    };
    if (vertical) {
        // For 1080 lines on a field of 540 the step is 2 << 20, or 0x200000. Dividing by 32 below
        // halves it and drops 4 fraction bits, which gives 0x10000 before truncation.
        const u32 step = scaling_step(source_height, to.height, 20);
        words.vertical_control = to.interlaced ? osd_scaler::vertical_on_interlaced : osd_scaler::vertical_on;
        words.vertical_step = osd_scaler::vertical_step_field(step).value;
        // Half a step; the register keeps only its fraction of a line.
        words.vertical_phase =
            to.interlaced ? osd_scaler::vertical_phase_field.truncating(step / 32).value : 0;
    }
    if (horizontal) {
        words.horizontal_control = osd_scaler::horizontal_on;
        words.horizontal_step =
            osd_scaler::horizontal_step_field(scaling_step(source_width, corners.width(), 18)).value;
    }
    return words;
}

void prepare_geometry(amlvpu_priv& priv, const drm_plane_state& state)
{
    const Destination to = destination_of(state);
    const drm_rect& from = state.src;
    Osd1Words& words = priv.osd1_words;

    priv.osd_scaler_words = scaler_words_for(state.src_w >> 16, state.src_h >> 16, to);
    // The check helper has filled state.src with the clipped source in 16.16. The right and bottom
    // edges of a drm_rect lie one past the last pixel, hence the - 1: 0 to 1920 becomes 0 to 1919.
    words.source_columns = halves((from.x2 >> 16) - 1, from.x1 >> 16);
    words.source_lines = halves((from.y2 >> 16) - 1, from.y1 >> 16);
    words.output_columns = halves(to.corners.x2 - 1, to.corners.x1);
    words.output_lines = halves(to.corners.y2 - 1, to.corners.y1);
    if (priv.is_g12a())
        priv.osd_blend_words = {words.output_columns, words.output_lines,
                                halves(to.height, to.corners.width())};
}

void prepare_format(amlvpu_priv& priv, const drm_framebuffer& fb)
{
    const OsdFormat& format = *std::ranges::find(osd_formats, fb.format->format, &OsdFormat::pixel_format);
    Osd1Words& words = priv.osd1_words;

    words.control = osd1_control::shown;
    // Starts from the register's present value, so that bits outside the format's mask survive.
    words.second_control =
        (priv.io_base.read(osd1_second_control::reg) & ~format.alpha.mask) | format.alpha.value;
    words.config = osd1_config::canvas(priv.canvas_id_osd1).value;

    // The block mode takes the place of format.config here. With 16 decoded bits a line of 1366
    // pixels is 170.75 words, rounded up to 171 and then to the even 172. afbcd_ops is used
    // unchecked because meson_plane_format_mod_supported refuses compressed modifiers while it is
    // null.
    if (priv.is_g12a() && priv.osd1_afbcd) {
        words.control |= osd1_control::g12a_afbc;
        words.second_control |= osd1_second_control::g12a_afbc;
        words.config |= osd1_config::g12a_afbc |
                        priv.afbcd_ops->fmt_to_blk_mode(fb.modifier, format.pixel_format).value_or(0);
        // A line is counted in words of 128 bits, of which there has to be an even number.
        priv.osd1_afbc_words = {g12a_afbc::hand_over_address,
                                align_up(div_round_up(fb.width * format.decoded_bits, 128), 2)};
        return;
    }

    words.config |= osd1_config::unless_g12a_afbc | format.config;
    if (priv.compat == VPU_SOC_GXBB)
        words.config |= osd1_config::on_gxbb;
    // A compressed buffer on the G12A has returned above, so the first branch is the GXM's. A
    // linear buffer there has to clear the bit, because second_control was read back from the
    // register and may still carry it from a compressed frame.
    if (priv.osd1_afbcd)
        words.second_control |= osd1_second_control::gxm_afbc;
    else if (priv.compat == VPU_SOC_GXM)
        words.second_control &= ~osd1_second_control::gxm_afbc;
}

void prepare_buffer(amlvpu_priv& priv, const drm_framebuffer& fb)
{
    // With the plane's offset added: a framebuffer that starts inside its buffer object would otherwise
    // show the memory before its first pixel.
    priv.osd1_addr = plane_address(fb, 0);
    priv.osd1_stride = fb.pitches[0];
    priv.osd1_height = fb.height;
    priv.osd1_width = fb.width;
    // A linear buffer leaves the two afbcd fields at their former values, so they mean something
    // just while osd1_afbcd is set.
    if (priv.osd1_afbcd) {
        priv.afbcd_modifier = fb.modifier;
        priv.afbcd_format = fb.format->format;
    }
}

Result<> meson_plane_atomic_check(drm_plane& plane, drm_atomic_state& update)
{
    TRY(check_plane(plane, update, {.min_scale = five_times_larger, .can_update_disabled = true}));

    // A plane can start above or left of the screen and still cover it, but OSD1 has no such positions.
    const drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    if (state.crtc && (state.crtc_x != 0 || state.crtc_y != 0))
        return Error::einval;
    return {};
}

void meson_plane_atomic_update(drm_plane& base, drm_atomic_state& update)
{
    auto& plane = static_cast<meson_plane&>(base);
    amlvpu_priv& priv = *plane.priv;
    const drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    const auto lock = spin_lock_irqsave(priv.drm->event_lock);

    // Set before the helpers, which branch on it. The linear modifier is 0, so it gives false even
    // on a chip with a decoder.
    priv.osd1_afbcd = has_afbc(priv.compat) && (state.fb->modifier & arm_afbc::known_bits);
    prepare_format(priv, *state.fb);
    prepare_geometry(priv, state);
    prepare_buffer(priv, *state.fb);

    // Page flips on a running layer skip the reset; meson_plane_atomic_disable clears the flag to
    // ask for it again.
    if (!plane.enabled && priv.is_gxl_or_gxm())
        meson_viu_osd1_reset(priv);
    plane.enabled = true;
    priv.osd1_enabled = true;
}

void meson_plane_atomic_disable(drm_plane& base, drm_atomic_state&)
{
    auto& plane = static_cast<meson_plane&>(base);
    amlvpu_priv& priv = *plane.priv;

    stop_afbc_decoder(priv);
    hide_osd1(priv);
    plane.enabled = false;
}

// Linear passes whatever the format. A compressed modifier has to clear three hurdles in turn: no
// bits outside known_bits, a place in the plane's own list, and the consent of the decoder's
// supported_fmt for this format.
bool meson_plane_format_mod_supported(drm_plane& plane, u32 format, u64 modifier)
{
    const amlvpu_priv& priv = *static_cast<meson_plane&>(plane).priv;

    if (modifier == DRM_FORMAT_MOD_LINEAR)
        return true;
    if (!has_afbc(priv.compat) || (modifier & ~arm_afbc::known_bits))
        return false;
    if (std::ranges::find(plane.modifiers, modifier) == plane.modifiers.end()) {
        pr_debug("Unsupported modifier\n");
        return false;
    }
    if (!priv.afbcd_ops || !priv.afbcd_ops->supported_fmt) {
        pr_debug("AFBC Unsupported\n");
        return false;
    }
    return priv.afbcd_ops->supported_fmt(modifier, format);
}

constexpr drm_plane_funcs meson_plane_funcs = atomic_plane_funcs(meson_plane_format_mod_supported);

constexpr drm_plane_helper_funcs meson_plane_helper_funcs{
    .atomic_check = meson_plane_atomic_check,
    .atomic_update = meson_plane_atomic_update,
    .atomic_disable = meson_plane_atomic_disable,
};

} // namespace

// The flag drops first, or a vsync in between could show the layer again. Outside the G12A the
// register also holds VD1's bits, which have to survive.
void hide_osd1(amlvpu_priv& priv)
{
    priv.osd1_enabled = false;
    if (priv.is_g12a())
        priv.io_base.clear_bits(g12a_blend::osd1, g12a_blend::osd1_shown);
    else
        priv.io_base.clear_bits(gx_blend::reg, gx_blend::osd1);
}

Result<> meson_plane_create(amlvpu_priv& priv)
{
    auto created = TRY(make_box<meson_plane>());
    created->priv = &priv;
    TRY(drm_universal_plane_init(*priv.drm, *created, all_crtcs, meson_plane_funcs, supported_drm_formats,
                                 modifiers_of(priv.compat), PlaneType::primary, "meson_primary_plane"));
    created->helper_private = &meson_plane_helper_funcs;
    // One above the overlay's 0, which puts the RGB layer on top of the video.
    TRY(drm_plane_create_zpos_immutable_property(*created, 1));
    priv.primary_plane = TRY(devm_adopt(*priv.dev, std::move(created)));
    return {};
}

} // namespace vestrel::kernel::meson
