// The overlay plane, VD1.
#include <algorithm>

#include "drivers/gpu/drm/meson/amlvpu/modifiers.h"
#include "drivers/gpu/drm/meson/amlvpu/overlay_geometry.h"
#include "drivers/gpu/drm/meson/amlvpu/planes.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"

namespace vestrel::kernel::meson {
namespace {

// Carries the video layer from an atomic update to the state that the next vsync shows. An update
// turns the plane state into a request, lets place_overlay clip and scale it, and leaves the
// resulting words, addresses and sizes in amlvpu_priv; registers are written here just to hide the
// layer. The buffer fields are filled before the helpers that read them, and vd1_enabled goes up
// last. A picture of which nothing would show ends up hidden, like a disabled plane.
struct meson_overlay : drm_plane {
    amlvpu_priv* priv;
};

constexpr u32 supported_drm_formats[] = {
    fourcc("YUYV"), fourcc("NV12"), fourcc("NV21"), fourcc("YU24"), fourcc("YU16"),
    fourcc("YU12"), fourcc("YU11"), fourcc("YUV9"), fourcc("YU08"), fourcc("YU10"),
};

constexpr u64 format_modifiers[] = {
    amlogic_fbc::vendor | amlogic_fbc::scatter | amlogic_fbc::memory_saving,
    amlogic_fbc::vendor | amlogic_fbc::basic | amlogic_fbc::memory_saving,
    amlogic_fbc::vendor | amlogic_fbc::scatter,
    amlogic_fbc::vendor | amlogic_fbc::basic,
    DRM_FORMAT_MOD_LINEAR,
};

struct LinearFormat {
    u32 pixel_format;
    u32 mode;
    u32 chroma_order;
    u32 format;
};

// YU08 and YU10 have no row, since meson_overlay_format_mod_supported refuses them with the linear
// modifier. The other supported formats need one, because prepare_linear_fetch uses the result of
// its search unchecked.
constexpr LinearFormat linear_formats[] = {
    {fourcc("YU11"), vd1_fetch::planar, 0, 0x510c21}, {fourcc("YU12"), vd1_fetch::planar, 0, 0x310c11},
    {fourcc("YU16"), vd1_fetch::planar, 0, 0x310c21}, {fourcc("YUV9"), vd1_fetch::planar, 0, 0x510c11},
    {fourcc("YU24"), vd1_fetch::planar, 0, 0},        {fourcc("NV12"), vd1_fetch::planar, 1, 0x310c11},
    {fourcc("NV21"), vd1_fetch::planar, 2, 0x310c11}, {fourcc("YUYV"), vd1_fetch::packed, 0, 0x310c21},
};

constexpr RegisterWrite g12a_hide_vd1[] = {
    {g12a_blend::vd1, 0},
    {g12a_blend::vd1_twin, 0},
    {vd1_fetch::mode + vd1_fetch::g12a_offset, 0},
    {vd1_fetch::mode + vd1_fetch::g12a_offset + vd1_fetch::twin, 0},
};

constexpr bool exists_only_compressed(u32 format)
{
    return format == fourcc("YU08") || format == fourcc("YU10");
}

constexpr bool is_fbc(u64 modifier)
{
    return (modifier & modifier_vendor) == amlogic_fbc::vendor;
}

// Source coordinates arrive in 16.16 fixed point and lose their fraction here: a src_x of 0x18000,
// one and a half pixels, becomes 1. The crtc_ values are whole pixels already.
OverlayRequest request_of(const drm_plane_state& state, const drm_display_mode& mode)
{
    return {
        .horizontal = {state.src_x >> 16, state.src_w >> 16, state.crtc_x, static_cast<int>(state.crtc_w),
                       mode.hdisplay},
        .vertical = {state.src_y >> 16, state.src_h >> 16, state.crtc_y, static_cast<int>(state.crtc_h),
                     mode.vdisplay},
        .interlaced = mode.interlaced(),
    };
}

void prepare_buffers(amlvpu_priv& priv, const drm_framebuffer& fb)
{
    priv.vd1_planes = fb.format->num_planes;
    for (int i = priv.vd1_planes - 1; i >= 0; --i) {
        priv.vd1_addr[i] = plane_address(fb, i);
        priv.vd1_stride[i] = fb.pitches[i];
        priv.vd1_height[i] = i == 0 ? fb.height : div_round_up(fb.height, fb.format->vsub);
        pr_debug("plane %d addr 0x%x stride %d height %d\n", i, priv.vd1_addr[i], priv.vd1_stride[i],
                 priv.vd1_height[i]);
    }
}

/// One byte for each component; those that share a plane of memory share its canvas.
u32 canvas_word(const amlvpu_priv& priv)
{
    u32 word = 0;
    // The min lets the last plane stand in for components without one of their own. NV12 has two
    // planes, so components 0, 1 and 2 take canvases 0, 1 and 1; were their ids 5 and 6, the word
    // would be 0x060605.
    for (int component = 0; component < 3; ++component)
        word |= u32{priv.vd1_canvases()[std::min(component, priv.vd1_planes - 1)]} << (8 * component);
    return word;
}

void prepare_linear_fetch(amlvpu_priv& priv, const drm_framebuffer& fb)
{
    const auto& format = *std::ranges::find(linear_formats, fb.format->format, &LinearFormat::pixel_format);
    Vd1FetchWords& words = priv.vd1_if0_words;

    words.mode = vd1_fetch::linear | format.mode;
    words.canvases = canvas_word(priv);
    words.chroma_order = format.chroma_order;
    words.format = format.format;
}

void prepare_decoder(amlvpu_priv& priv, const drm_framebuffer& fb, const OverlayGeometry& geometry)
{
    const bool ten_bits = fb.format->format == fourcc("YU10");
    const bool saves_memory = fb.modifier & amlogic_fbc::memory_saving;
    const u32 address = priv.vd1_addr[0];
    Vd1FbcWords& words = priv.vd1_afbc_words;

    // Replaces the whole structure, so mode, format and the addresses have to be set after it.
    words = fbc_words_for(geometry);
    words.mode =
        vd1_fbc::base_mode | (ten_bits ? vd1_fbc::ten_bits : 0) | (saves_memory ? vd1_fbc::memory_saving : 0);
    words.format = ten_bits ? vd1_fbc::ten_bit_format : vd1_fbc::eight_bit_format;

    if ((fb.modifier & amlogic_fbc::layout) == amlogic_fbc::scatter) {
        words.mode |= vd1_fbc::scatter;
        words.first_address = address >> 4;
    } else {
        // Outside the scatter layout the first address lies behind the blocks, which start at the
        // buffer's own address. 1080 lines at a stride of 1920 make 34 * 30 = 1020 blocks, or
        // 3133440 bytes at 3072 apiece. Both addresses are stored in units of 16 bytes.
        const u32 blocks = div_round_up(priv.vd1_height[0], 32) * div_round_up(priv.vd1_stride[0], 64);
        words.first_address = (address + blocks * (saves_memory ? 3072 : 4096)) >> 4;
        words.second_address = address >> 4;
    }
}

Result<> meson_overlay_atomic_check(drm_plane& plane, drm_atomic_state& update)
{
    constexpr PlaneLimits limits{
        .min_scale = five_times_larger,
        .max_scale = five_times_smaller,
        .can_position = true,
        .can_update_disabled = true,
    };
    return check_plane(plane, update, limits);
}

void meson_overlay_atomic_disable(drm_plane& plane, drm_atomic_state&)
{
    hide_vd1(*static_cast<meson_overlay&>(plane).priv);
}

void meson_overlay_atomic_update(drm_plane& plane, drm_atomic_state& update)
{
    amlvpu_priv& priv = *static_cast<meson_overlay&>(plane).priv;
    const drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    const drm_framebuffer& fb = *state.fb;
    const drm_crtc_state* crtc_state = state.crtc->state;
    if (!crtc_state) {
        drm_error("Invalid crtc_state\n");
        return;
    }

    // A plane that passed the check may still lie wholly off the screen. It is hidden then, or the
    // previous picture would stay up.
    const auto geometry = place_overlay(request_of(state, crtc_state->mode));
    if (!geometry) {
        hide_vd1(priv);
        return;
    }

    const auto lock = spin_lock_irqsave(priv.drm->event_lock);
    priv.vd1_if0_words = fetch_words_for(*geometry);
    priv.vd1_if0_words.interlace = crtc_state->mode.interlaced() ? vd1_fetch::interlaced : 0;
    priv.vd_scaler_words = scaler_words_for(*geometry);
    prepare_buffers(priv, fb);

    priv.vd1_afbc = is_fbc(fb.modifier);
    if (priv.vd1_afbc)
        prepare_decoder(priv, fb, *geometry);
    else
        prepare_linear_fetch(priv, fb);
    priv.vd1_enabled = true;
}

bool meson_overlay_format_mod_supported(drm_plane&, u32 format, u64 modifier)
{
    using namespace amlogic_fbc;

    // Linear is the one modifier without the vendor's bits that passes. YU08 and YU10 with it fall
    // through to the next test, which turns them down.
    if (modifier == DRM_FORMAT_MOD_LINEAR && !exists_only_compressed(format))
        return true;
    if (!is_fbc(modifier)) {
        pr_debug("invalid modifier %lx for format 0x%08x\n", modifier, format);
        return false;
    }
    if (!exists_only_compressed(format)) {
        pr_debug("%lx invalid format 0x%08x\n", modifier, format);
        return false;
    }

    const u32 kind = modifier & layout;
    // Of the options, memory_saving alone is accepted. prepare_decoder relies on the layout test,
    // as it takes whatever is not scatter for basic.
    if ((kind != basic && kind != scatter) || (modifier & options & ~memory_saving)) {
        pr_debug("%lx invalid layout %x\n", modifier, kind);
        return false;
    }
    return true;
}

constexpr drm_plane_funcs meson_overlay_funcs = atomic_plane_funcs(meson_overlay_format_mod_supported);

constexpr drm_plane_helper_funcs meson_overlay_helper_funcs{
    .atomic_check = meson_overlay_atomic_check,
    .atomic_update = meson_overlay_atomic_update,
    .atomic_disable = meson_overlay_atomic_disable,
};

} // namespace

// The flag drops before the registers are touched; in the reverse order a vsync in between could
// bring the layer back. Outside the G12A the blend register is shared with OSD1, so VD1's part is
// cleared and the rest kept.
void hide_vd1(amlvpu_priv& priv)
{
    priv.vd1_enabled = false;
    if (priv.is_g12a())
        priv.io_base.write(g12a_hide_vd1);
    else
        priv.io_base.clear_bits(gx_blend::reg, gx_blend::vd1);
}

Result<> meson_overlay_create(amlvpu_priv& priv)
{
    meson_overlay& overlay = *TRY(devm_new<meson_overlay>(*priv.dev));
    overlay.priv = &priv;
    TRY(drm_universal_plane_init(*priv.drm, overlay, all_crtcs, meson_overlay_funcs, supported_drm_formats,
                                 format_modifiers, PlaneType::overlay, "meson_overlay_plane"));
    overlay.helper_private = &meson_overlay_helper_funcs;
    TRY(drm_plane_create_zpos_immutable_property(overlay, 0));
    priv.overlay_plane = &overlay;
    return {};
}

} // namespace vestrel::kernel::meson
