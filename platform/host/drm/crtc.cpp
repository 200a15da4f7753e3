// CRTCs: their creation, and the standard handling of their states.
#include "platform/include/drm/crtc.h"

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

Result<> drm_crtc_init_with_planes(drm_device& drm, drm_crtc& crtc, drm_plane* primary, drm_plane* cursor,
                                   const drm_crtc_funcs& funcs, const char* name)
{
    // A null name is allowed: enlist then makes one from the stem and the index, such as "crtc-0".
    TRY(host::fault_point("drm_crtc_init_with_planes", Error::enomem, name ? name : ""));
    crtc.funcs = &funcs;
    crtc.primary = primary;
    crtc.cursor = cursor;
    host::enlist(drm, drm.core->crtcs, crtc, "crtc", name);
    ++drm.mode_config.num_crtc;
    // A plane that names no CRTCs is tied to this one; a mask already set is kept. This follows
    // enlist, which assigns the index behind the mask.
    for (drm_plane* plane : {primary, cursor}) {
        if (plane && !plane->possible_crtcs)
            plane->possible_crtcs = crtc.mask();
    }
    return {};
}

void drm_crtc_cleanup(drm_crtc& crtc)
{
    if (!crtc.dev)
        return;
    // This only reports; the cleanup goes on regardless.
    if (crtc.state && crtc.state->enable)
        host::violation("%s was cleaned up before it was switched off", crtc.name);

    host::drop_state(crtc);
    crtc.port.reset();
    --crtc.dev->mode_config.num_crtc;
    host::delist(crtc.dev->core->crtcs, crtc);
}

Result<> drm_atomic_helper_set_config(const drm_mode_set& set)
{
    drm_crtc& crtc = *set.crtc;
    host::Commit commit{*crtc.dev};
    // A null mode means off, and the connector and framebuffer are then ignored. With a mode, both
    // must be set, as they are dereferenced below.
    if (!set.mode)
        return commit.turn_off(crtc).apply();

    const drm_display_mode& mode = *set.mode;
    // The source has the size of the mode, so a larger framebuffer is cropped to its top left
    // corner instead of being scaled down.
    return commit.light(crtc, *set.connector, mode)
        .show(*crtc.primary, crtc, *set.fb, host::rectangle(0, 0, mode.hdisplay, mode.vdisplay),
              host::source_rectangle(0, 0, mode.hdisplay, mode.vdisplay))
        .apply();
}

Result<> drm_atomic_helper_page_flip(drm_crtc& crtc, drm_framebuffer& fb)
{
    if (!crtc.state || !crtc.state->active)
        return Error::einval;
    // Only the framebuffer changes; the plane keeps its position and size. The call does not wait
    // for the flip, and an update that turns out to need a modeset fails with einval.
    return host::Commit{*crtc.dev}
        .edit(*crtc.primary, [&](drm_plane_state& state) { host::set_framebuffer(state, &fb); })
        .without_modeset()
        .start();
}

void drm_atomic_helper_crtc_reset(drm_crtc& crtc)
{
    host::drop_state(crtc);
    crtc.state = host::new_state(drm_crtc_state{.crtc = &crtc});
}

void drm_crtc_state_copy_current(const drm_crtc& crtc, drm_crtc_state& copy)
{
    copy = *crtc.state;
    // The flags and the event belong to one commit. Carried over, they would ask for the same
    // modeset again or hand the same event to a second commit.
    copy.mode_changed = false;
    copy.active_changed = false;
    copy.connectors_changed = false;
    copy.event = nullptr;
}

drm_crtc_state* drm_atomic_helper_crtc_duplicate_state(drm_crtc& crtc)
{
    drm_crtc_state copy;
    drm_crtc_state_copy_current(crtc, copy);
    return host::new_state(copy);
}

void drm_atomic_helper_crtc_destroy_state(drm_crtc&, drm_crtc_state* state)
{
    kdelete(state);
}

} // namespace vestrel::kernel
