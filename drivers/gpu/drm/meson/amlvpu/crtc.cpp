// Enabling and disabling the CRTC, its vblank interrupt, and the road of a commit's event.
#include "drivers/gpu/drm/meson/amlvpu/crtc.h"

#include "drivers/gpu/drm/meson/amlvpu/planes.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "platform/include/drm/atomic.h"

namespace vestrel::kernel::meson {
namespace {

meson_crtc& own(drm_crtc& crtc)
{
    return static_cast<meson_crtc&>(crtc);
}

Result<> meson_crtc_enable_vblank(drm_crtc& crtc)
{
    own(crtc).vsync_disabled = false;
    meson_venc_enable_vsync(*own(crtc).priv);
    return {};
}

void meson_crtc_disable_vblank(drm_crtc& crtc)
{
    if (own(crtc).vsync_forced)
        return;
    own(crtc).vsync_disabled = true;
    meson_venc_disable_vsync(*own(crtc).priv);
}

bool has_state(const drm_crtc& crtc)
{
    if (!crtc.state)
        drm_error("Invalid crtc_state\n");
    return crtc.state != nullptr;
}

void meson_crtc_atomic_enable(drm_crtc& crtc, drm_atomic_state&)
{
    if (!has_state(crtc))
        return;
    const Mmio io = own(crtc).priv->io_base;
    const RegisterWrite blender[] = {{vpp::output_size, crtc.state->mode.hdisplay}, vpp::crtc_start};

    io.write(blender);
    io.set_bits(gx_blend::reg, gx_blend::enable);
    drm_crtc_vblank_on(crtc);
}

void meson_g12a_crtc_atomic_enable(drm_crtc& crtc, drm_atomic_state&)
{
    if (!has_state(crtc))
        return;
    const u32 width = crtc.state->mode.hdisplay;
    const u32 height = crtc.state->mode.vdisplay;
    // The two sizes really are packed the opposite way round.
    const RegisterWrite blender[] = {
        vpp::crtc_start,
        {vpp::output_size, halves(height, width)},
        {vpp::g12a_last_column, width - 1},
        {vpp::g12a_last_line, height - 1},
        {vpp::g12a_second_size, halves(width, height)},
    };

    own(crtc).priv->io_base.write(blender);
    drm_crtc_vblank_on(crtc);
}

void stop_committing(meson_crtc& crtc)
{
    amlvpu_priv& priv = *crtc.priv;

    drm_crtc_vblank_off(crtc);
    // An event is left over only if the vsync never came, as with a PLL that did not lock. Sent once no
    // vblank is counted, it tells of the last one that was, as the turning off's own event does.
    crtc.event.send_now(crtc);
    priv.osd1_enabled = priv.osd1_commit = false;
    priv.vd1_enabled = priv.vd1_commit = false;
}

/// If the CRTC stays off, no flush and no vsync will come for this commit.
void complete_if_inactive(drm_crtc& crtc)
{
    if (!crtc.state->active)
        drm_crtc_send_state_event(crtc);
}

void meson_crtc_atomic_disable(drm_crtc& crtc, drm_atomic_state&)
{
    stop_committing(own(crtc));
    own(crtc).priv->io_base.clear_bits(gx_blend::reg, gx_blend::stop);
    complete_if_inactive(crtc);
}

void meson_g12a_crtc_atomic_disable(drm_crtc& crtc, drm_atomic_state&)
{
    stop_committing(own(crtc));
    // The planes of a stopped CRTC get no disable of their own. Left in the blender, a layer would show
    // memory that is no longer its buffer once the CRTC runs again.
    hide_osd1(*own(crtc).priv);
    hide_vd1(*own(crtc).priv);
    complete_if_inactive(crtc);
}

void meson_crtc_atomic_begin(drm_crtc& crtc, drm_atomic_state&)
{
    own(crtc).event.take(crtc);
}

void meson_crtc_atomic_flush(drm_crtc& base, drm_atomic_state&)
{
    meson_crtc& crtc = own(base);
    // The flags go up first: a vsync that finds the event due has to find the words too.
    crtc.priv->osd1_commit = true;
    crtc.priv->vd1_commit = true;
    crtc.event.flushed(crtc);
}

constexpr drm_crtc_funcs meson_crtc_funcs =
    atomic_crtc_funcs(meson_crtc_enable_vblank, meson_crtc_disable_vblank);

constexpr drm_crtc_helper_funcs meson_crtc_helper_funcs{
    .atomic_begin = meson_crtc_atomic_begin,
    .atomic_flush = meson_crtc_atomic_flush,
    .atomic_enable = meson_crtc_atomic_enable,
    .atomic_disable = meson_crtc_atomic_disable,
};

constexpr drm_crtc_helper_funcs meson_g12a_crtc_helper_funcs{
    .atomic_begin = meson_crtc_atomic_begin,
    .atomic_flush = meson_crtc_atomic_flush,
    .atomic_enable = meson_g12a_crtc_atomic_enable,
    .atomic_disable = meson_g12a_crtc_atomic_disable,
};

} // namespace

Result<> meson_crtc_create(amlvpu_priv& priv)
{
    meson_crtc& crtc = *TRY(devm_new<meson_crtc>(*priv.dev));
    crtc.priv = &priv;
    TRY_LOG(drm_crtc_init_with_planes(*priv.drm, crtc, priv.primary_plane, nullptr, meson_crtc_funcs,
                                      "meson_crtc"),
            *priv.dev, "Failed to init CRTC\n");
    crtc.hooks = layer_hooks_of(priv.compat);
    crtc.helper_private = priv.is_g12a() ? &meson_g12a_crtc_helper_funcs : &meson_crtc_helper_funcs;
    priv.crtc = &crtc;
    return {};
}

void meson_crtc_irq(amlvpu_priv& priv)
{
    meson_crtc& crtc = *priv.crtc;
    // Asked first: a flush that comes while this handler runs may be too late for the words to go out.
    const HeldFlipEvent::Due due = crtc.event.due(crtc);

    if (priv.osd1_enabled && priv.osd1_commit) {
        commit_osd1(crtc);
        priv.osd1_commit = false;
    }
    if (priv.vd1_enabled && priv.vd1_commit) {
        commit_vd1(crtc);
        priv.vd1_commit = false;
    }
    if (crtc.vsync_disabled)
        return;

    drm_crtc_handle_vblank(crtc);
    crtc.event.send_due(crtc, due);
}

} // namespace vestrel::kernel::meson
