// Checking an atomic update: the rules that hold for every device, and the helpers that drivers build
// their own check from. All of it works on the update's copies, so a failure leaves no trace.
#include <climits>

#include "platform/host/drm/atomic_state.h"

namespace vestrel::kernel {

namespace {

/// A driver's own verdict only narrows what the plane offers: a callback that looks at the parts of a
/// modifier it knows must not let through one that the plane never listed.
bool supports_format(drm_plane& plane, u32 format, u64 modifier)
{
    // Both lists must contain the value before the driver's callback is asked; a driver without
    // the callback accepts every listed pair.
    if (!std::ranges::count(plane.formats, format) || !std::ranges::count(plane.modifiers, modifier))
        return false;
    return !plane.funcs->format_mod_supported || plane.funcs->format_mod_supported(plane, format, modifier);
}

// A property that the plane does not expose must keep its old value. Without a zpos property,
// going from 0 to 1 is refused; without color properties, the allowed sets shrink to the one
// encoding and range in use before.
bool properties_allow(const drm_plane& plane, const drm_plane_state& before, const drm_plane_state& after)
{
    const auto& zpos = plane.zpos_property;
    const auto& color = plane.color_properties;
    const bool alpha_allowed = plane.has_alpha_property || after.alpha == before.alpha;
    const bool zpos_allowed =
        zpos ? after.zpos >= zpos->min && after.zpos <= zpos->max : after.zpos == before.zpos;
    const u32 encodings = color ? color->encodings : set_of(before.color_encoding);
    const u32 ranges = color ? color->ranges : set_of(before.color_range);
    return alpha_allowed && zpos_allowed && (encodings & set_of(after.color_encoding)) &&
           (ranges & set_of(after.color_range));
}

bool properties_allow(const drm_connector& connector, const drm_connector_state& before,
                      const drm_connector_state& after)
{
    const u32 tv_modes = connector.tv_mode_property ? connector.dev->core->tv_modes : set_of(before.tv_mode);
    // Without the property the range closes round the old value: with 8 requested before, it is 8
    // to 8, and asking for 10 fails.
    const BpcRange bpc =
        connector.max_bpc_property.value_or(BpcRange{before.max_requested_bpc, before.max_requested_bpc});
    return (tv_modes & set_of(after.tv_mode)) && after.max_requested_bpc >= bpc.min &&
           after.max_requested_bpc <= bpc.max &&
           (connector.has_hdr_output_metadata_property || !after.hdr_output_metadata);
}

Result<> check_plane(drm_plane& plane, const drm_plane_state& before, drm_plane_state& after)
{
    // The second test demands a CRTC and a framebuffer together or neither, which is why `fb` can
    // be dereferenced below.
    if (!properties_allow(plane, before, after) || !after.crtc != !after.fb)
        return Error::einval;
    // A plane that is off needs no further checks, whatever its rectangles hold.
    if (!after.crtc) {
        after.visible = false;
        return {};
    }

    const drm_framebuffer& fb = *after.fb;
    if (!(plane.possible_crtcs & after.crtc->mask()) ||
        !supports_format(plane, fb.format->format, fb.modifier))
        return Error::einval;
    // Widened to 64 bits so that the sum cannot wrap: x = 2147483000 with a width of 1000 gives
    // 2147484000, which is past INT_MAX and refused.
    if (i64{after.crtc_x} + after.crtc_w > INT_MAX || i64{after.crtc_y} + after.crtc_h > INT_MAX ||
        after.crtc_w > INT_MAX || after.crtc_h > INT_MAX)
        return Error::erange;

    // Source coordinates are 16.16 fixed point, hence the shift of the framebuffer size: 1920
    // pixels are 125829120.
    const u64 right = u64{after.src_x} + after.src_w;
    const u64 bottom = u64{after.src_y} + after.src_h;
    if (right > u64{fb.width} << 16 || bottom > u64{fb.height} << 16)
        return Error::enospc;
    // Even inside the framebuffer an edge must fit a signed 32-bit value. At 32768 pixels it is
    // 2147483648, one too many.
    return right > INT_MAX || bottom > INT_MAX ? Error::erange : Error::none;
}

// Goes through all objects of the device and not just those in the update, so that planes or
// connectors which stay put remain in the mask.
template <class Object>
u32 mask_on_crtc(const drm_atomic_state& state, const std::vector<Object*>& objects, const drm_crtc& crtc)
{
    u32 mask = 0;
    for (const Object* object : objects)
        mask |= state.outcome(*object).crtc == &crtc ? object->mask() : 0;
    return mask;
}

Result<> check_crtc(const drm_atomic_state& state, const drm_crtc& crtc, drm_crtc_state& after)
{
    // The masks are worked out anew from where everything ends up. `note_changes` compares the
    // connector mask later, so this has to run before the driver's check.
    after.plane_mask = mask_on_crtc(state, state.dev.core->planes, crtc);
    after.connector_mask = mask_on_crtc(state, state.dev.core->connectors, crtc);
    drm_mode_set_name(after.mode);
    drm_mode_set_crtcinfo(after.mode);

    // A CRTC is enabled exactly when at least one connector is on it.
    if (after.enable != (after.connector_mask != 0))
        return Error::einval;
    // An enabled CRTC needs valid timings even while inactive; a disabled one must not be active.
    const bool sound = after.enable ? host::validate_timings(after.mode) == MODE_OK : !after.active;
    return sound ? Error::none : Error::einval;
}

/// A plane or a connector that changes concerns the CRTC that it leaves and the one that it joins.
Result<> include_crtcs(drm_atomic_state& state, const auto& changes)
{
    for (const auto& change : changes) {
        // When a plane moves from one CRTC to another, the masks of both change, so both need a
        // state in this update. Null stands for being off at that end.
        for (drm_crtc* crtc : {change.old_state->crtc, change.new_state->crtc}) {
            if (crtc)
                TRY(state.include(*crtc));
        }
    }
    return {};
}

size_t count_modesets(const drm_atomic_state& state)
{
    return std::ranges::count_if(state.crtcs(),
                                 [](auto& change) { return change.new_state->needs_modeset(); });
}

void note_changes(const drm_crtc_state& before, drm_crtc_state& after)
{
    // Or-ed in, so that a mode set already asked for is kept, whereas the two flags below are
    // derived afresh from the two states.
    after.mode_changed |= before.enable != after.enable || !drm_mode_match(before.mode, after.mode) ||
                          before.mode.picture_aspect_ratio != after.mode.picture_aspect_ratio;
    after.active_changed = before.active != after.active;
    after.connectors_changed = before.connector_mask != after.connector_mask;
}

/// A mode set involves everything on its CRTC.
Result<> include_all_on_crtc(drm_atomic_state& state, drm_crtc& crtc)
{
    for (drm_connector* connector : state.dev.core->connectors) {
        // This looks at the present routing. A connector that is only now joining has changed its
        // state and so is in the update already.
        if (connector->state->crtc == &crtc)
            TRY(state.include(*connector));
    }
    return drm_atomic_add_affected_planes(state, crtc);
}

Result<> route(const drm_connector& connector, drm_connector_state& after)
{
    // Cleared first, so that a connector being turned off ends up without an encoder. It returns
    // before the severed test, which lets a severed connector still be switched off.
    after.best_encoder = nullptr;
    if (!after.crtc)
        return {};
    if (connector.core->severed)
        return Error::enodev;
    for (drm_encoder* encoder : connector.core->encoders) {
        // The first encoder in the connector's list that can reach the CRTC is taken; list order
        // is the preference.
        if (encoder->possible_crtcs & after.crtc->mask()) {
            after.best_encoder = encoder;
            return {};
        }
    }
    return Error::einval;
}

Result<> check_connectors(drm_atomic_state& state)
{
    // All connectors are routed, and every adjusted mode reset, before any driver check runs. In a
    // single pass, the reset for a second connector on the same CRTC would wipe what the checks
    // for the first had adjusted. The reset also lets a repeated run start from the plain mode.
    for (const auto& [connector, before, after] : state.connectors()) {
        TRY(route(*connector, *after));
        if (after->crtc) {
            drm_crtc_state& crtc_state = *TRY(state.include(*after->crtc));
            crtc_state.adjusted_mode = crtc_state.mode;
        }
    }

    for (const auto& [connector, before, after] : state.connectors()) {
        if (connector->helper_private->atomic_check)
            TRY(connector->helper_private->atomic_check(*connector, state));
        if (!after->crtc)
            continue;

        drm_crtc_state& crtc_state = *TRY(state.include(*after->crtc));
        // Asked after the connector's own check, which may itself have requested the mode set.
        // `best_encoder` is set here, because routing fails for a connector with a CRTC but no
        // encoder.
        if (crtc_state.needs_modeset() &&
            host::validate_on_encoder(*after->best_encoder, connector->display_info, crtc_state.mode) !=
                MODE_OK)
            return Error::einval;
        TRY(host::check_bridges(state, crtc_state, *after));
    }
    return {};
}

} // namespace

Result<> host::check_state(drm_atomic_state& state)
{
    // CRTCs are pulled in first, so that the loop over them below also covers those that are
    // merely left or joined. The driver's check comes last and can rely on the general rules
    // holding.
    TRY(include_crtcs(state, state.planes()));
    TRY(include_crtcs(state, state.connectors()));

    for (const auto& [plane, before, after] : state.planes())
        TRY(check_plane(*plane, *before, *after));
    for (const auto& [crtc, before, after] : state.crtcs())
        TRY(check_crtc(state, *crtc, *after));
    for (const auto& [connector, before, after] : state.connectors()) {
        if (!properties_allow(*connector, *before, *after))
            return Error::einval;
    }
    return state.dev.mode_config.funcs->atomic_check(state.dev, state);
}

Result<> drm_atomic_helper_check_modeset(drm_device&, drm_atomic_state& state)
{
    for (const auto& [crtc, before, after] : state.crtcs())
        note_changes(*before, *after);

    // A connector or a bridge may ask for a mode set, which then brings more objects in.
    size_t modesets = 0;
    // Repeats until a pass adds no mode set. If CRTC 0 needs one and a connector's check then asks
    // for one on CRTC 1, the count goes from 1 to 2 and a second pass brings in the objects of
    // CRTC 1; it ends at 2 and 2.
    do {
        modesets = count_modesets(state);
        for (const auto& [crtc, before, after] : state.crtcs()) {
            if (after->needs_modeset())
                TRY(include_all_on_crtc(state, *crtc));
        }
        TRY(check_connectors(state));
    } while (count_modesets(state) != modesets);
    return {};
}

Result<> drm_atomic_normalize_zpos(drm_device& drm, drm_atomic_state& state)
{
    for (const auto& [crtc, before, after] : state.crtcs()) {
        std::vector<drm_plane*> stack;
        std::ranges::copy_if(drm.core->planes, std::back_inserter(stack),
                             [&](const drm_plane* plane) { return state.outcome(*plane).crtc == crtc; });
        // Equal zpos values are ordered by plane id, so the result does not depend on list order.
        // Planes 31, 30 and 40 with zpos 5, 5 and 9 get ranks 1, 0 and 2.
        std::ranges::sort(stack, {}, [&](const drm_plane* plane) {
            return std::pair{state.outcome(*plane).zpos, plane->id};
        });

        for (u32 rank = 0; rank < stack.size(); ++rank) {
            // Only planes whose rank really changes are brought into the update; the rest of the
            // stack is left out of it.
            if (state.outcome(*stack[rank]).normalized_zpos != rank)
                TRY(state.include(*stack[rank]))->normalized_zpos = rank;
        }
    }
    return {};
}

Result<> drm_atomic_helper_check_planes(drm_device&, drm_atomic_state& state)
{
    // Planes go first, so that a CRTC's check can judge the sum of what its planes have settled
    // on.
    for (const auto& [plane, before, after] : state.planes()) {
        if (plane->helper_private->atomic_check)
            TRY(plane->helper_private->atomic_check(*plane, state));
    }
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (crtc->helper_private->atomic_check)
            TRY(crtc->helper_private->atomic_check(*crtc, state));
    }
    return {};
}

Result<> drm_atomic_helper_check(drm_device& drm, drm_atomic_state& state)
{
    size_t modesets = 0;
    // A plane or CRTC check may ask for a mode set that the first step did not know of. The count
    // is taken between the two steps, so such a request shows as a difference and both run again.
    do {
        TRY(drm_atomic_helper_check_modeset(drm, state));
        modesets = count_modesets(state);
        TRY(drm_atomic_helper_check_planes(drm, state));
    } while (count_modesets(state) != modesets);
    return {};
}

} // namespace vestrel::kernel
