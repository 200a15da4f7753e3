// Planes: their creation and properties, the standard handling of their states, and clipping.
#include "platform/include/drm/plane.h"

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

/// Rounded away from 1, so that the least scaling is never mistaken for none.
i64 scale_of(i32 source, i32 destination)
{
    // Keeps the division below from dividing by zero. The caller disregards the scale of an empty
    // destination.
    if (destination == 0)
        return 0;
    // The source is in 16.16 fixed point and the destination in whole pixels, so the quotient is
    // 16.16 too and 65536 means no scaling. A source of 6553601 on 100 pixels gives 65536.01,
    // rounded up to 65537; one of 6553599 gives 65535.99, rounded down to 65535.
    return source > i64{destination} << 16 ? div_round_up(source, destination) : source / destination;
}

/// Cuts the destination to 0..limit, and takes off the source what that part of the destination shows.
void clip(i32& source_low, i32& source_high, i32& low, i32& high, i32 limit)
{
    const i64 source = source_high - source_low;
    const i64 destination = high - low;
    const i64 cut_low = std::clamp<i64>(-i64{low}, 0, destination);
    // At most what the first cut left over is taken, so the destination can become empty but not
    // inverted. For -50..-10 the low cut takes all 40 pixels and the high cut none, which leaves
    // -10..-10.
    const i64 cut_high = std::clamp<i64>(i64{high} - limit, 0, destination - cut_low);
    if (destination == 0)
        return;

    // The source loses the same share as the destination. With a source 200 wide shown at -20..80
    // and a limit of 60, each cut is 20 of 100 pixels: the source becomes 40..160 and the
    // destination 0..60. The product is formed in 64 bits, since 16.16 values would soon overflow
    // 32.
    source_low += static_cast<i32>(source * cut_low / destination);
    source_high -= static_cast<i32>(source * cut_high / destination);
    low += static_cast<i32>(cut_low);
    high -= static_cast<i32>(cut_high);
}

// Only decides whether the call fails. The callers record the property on the plane after this has
// succeeded, so a failed call leaves the plane as it was.
Result<> create_property(const drm_plane& plane, const char* call)
{
    return host::fault_point(call, Error::enomem, plane.name);
}

} // namespace

Result<> drm_universal_plane_init(drm_device& drm, drm_plane& plane, u32 possible_crtcs,
                                  const drm_plane_funcs& funcs, std::span<const u32> formats,
                                  std::span<const u64> modifiers, PlaneType type, const char* name)
{
    // A missing name is replaced because a string_view must not be made from a null pointer.
    // Failing here, before the first assignment, leaves the plane untouched and unlisted.
    TRY(host::fault_point("drm_universal_plane_init", Error::enomem, name ? name : ""));
    plane.possible_crtcs = possible_crtcs;
    // Kept by address, so the table has to outlive the plane.
    plane.funcs = &funcs;
    plane.formats = formats;
    plane.modifiers = modifiers;
    plane.type = type;
    host::enlist(drm, drm.core->planes, plane, "plane", name);
    return {};
}

void drm_plane_cleanup(drm_plane& plane)
{
    if (!plane.dev)
        return;
    // The CRTCs point to their planes without owning them, so these pointers would dangle once the
    // plane is gone.
    for (drm_crtc* crtc : plane.dev->core->crtcs) {
        if (crtc->primary == &plane)
            crtc->primary = nullptr;
        if (crtc->cursor == &plane)
            crtc->cursor = nullptr;
    }
    host::drop_state(plane);
    host::delist(plane.dev->core->planes, plane);
}

Result<> drm_plane_create_alpha_property(drm_plane& plane)
{
    TRY(create_property(plane, "drm_plane_create_alpha_property"));
    plane.has_alpha_property = true;
    return {};
}

Result<> drm_plane_create_zpos_property(drm_plane& plane, u32 initial, u32 min, u32 max)
{
    TRY(create_property(plane, "drm_plane_create_zpos_property"));
    plane.zpos_property = {initial, min, max};
    return {};
}

Result<> drm_plane_create_zpos_immutable_property(drm_plane& plane, u32 zpos)
{
    // With the least and the greatest value equal to the initial one, no other value is left to
    // choose.
    return drm_plane_create_zpos_property(plane, zpos, zpos, zpos);
}

Result<> drm_plane_create_color_properties(drm_plane& plane, const ColorProperties& properties)
{
    // The default has to be among the values offered, since a reset puts it into the plane's
    // state. A mismatch is refused before anything is recorded.
    if (!(properties.encodings & set_of(properties.default_encoding)) ||
        !(properties.ranges & set_of(properties.default_range)))
        return Error::einval;
    TRY(create_property(plane, "drm_plane_create_color_properties"));
    plane.color_properties = properties;
    return {};
}

Result<> drm_atomic_helper_update_plane(drm_plane& plane, drm_crtc& crtc, drm_framebuffer& fb,
                                        const Placement& placement)
{
    return host::Commit{*plane.dev}.show(plane, crtc, fb, placement.dst, placement.src).apply();
}

Result<> drm_atomic_helper_disable_plane(drm_plane& plane)
{
    return host::Commit{*plane.dev}.hide(plane).apply();
}

// Builds the first state from the properties recorded on the plane, so they have to be created
// before the reset for their defaults to show up in it.
void drm_atomic_helper_plane_reset(drm_plane& plane)
{
    drm_plane_state initial{.plane = &plane};
    if (plane.zpos_property)
        initial.zpos = initial.normalized_zpos = plane.zpos_property->initial;
    if (plane.color_properties) {
        initial.color_encoding = plane.color_properties->default_encoding;
        initial.color_range = plane.color_properties->default_range;
    }
    host::drop_state(plane);
    plane.state = host::new_state(initial);
}

drm_plane_state* drm_atomic_helper_plane_duplicate_state(drm_plane& plane)
{
    drm_plane_state* copy = host::new_state(*plane.state);
    // The copied state holds the same raw framebuffer pointer but no reference of its own. One is
    // taken here and left with the copy, to be given back when that state is destroyed.
    if (copy)
        copy->fb = drm_framebuffer_get(copy->fb).release();
    return copy;
}

void drm_atomic_helper_plane_destroy_state(drm_plane&, drm_plane_state* state)
{
    // The state's framebuffer is a bare pointer, so deleting the state alone would leak the
    // reference.
    host::set_framebuffer(*state, nullptr);
    kdelete(state);
}

void host::set_framebuffer(drm_plane_state& state, drm_framebuffer* fb)
{
    // The new reference is taken before the old one is dropped at the end of the function, so
    // setting the framebuffer that is already there cannot free it in between.
    const FramebufferRef replaced{std::exchange(state.fb, drm_framebuffer_get(fb).release())};
}

Placement host::requested_placement(const drm_plane_state& state)
{
    const auto signed_rectangle = [](auto... values) { return rectangle(static_cast<i32>(values)...); };
    return {
        .src = signed_rectangle(state.src_x, state.src_y, state.src_w, state.src_h),
        .dst = signed_rectangle(state.crtc_x, state.crtc_y, state.crtc_w, state.crtc_h),
    };
}

// Works on copies of the requested rectangles and writes them back only after the scale has been
// accepted. Without a framebuffer the plane is merely invisible, and crtc_state is not looked at.
Result<> drm_atomic_helper_check_plane_state(drm_plane_state& state, const drm_crtc_state* crtc_state,
                                             const PlaneLimits& limits)
{
    state.visible = false;
    if (!state.fb)
        return {};
    if (!crtc_state->enable && !limits.can_update_disabled)
        return Error::einval;

    auto [src, dst] = host::requested_placement(state);
    // The scales come from the unclipped rectangles, because the divisions in clip round and could
    // shift a scale across a limit.
    for (const i64 scale : {scale_of(src.width(), dst.width()), scale_of(src.height(), dst.height())}) {
        // An empty destination has no scale, and shows nothing.
        if (dst.width() && dst.height() && (scale < limits.min_scale || scale > limits.max_scale))
            return Error::erange;
    }

    const drm_display_mode& mode = crtc_state->mode;
    // A disabled CRTC has an empty screen, so clipping leaves nothing and the plane ends up
    // invisible: 10..50 against a limit of 0 becomes 10..10.
    const drm_rect screen = crtc_state->enable ? drm_rect{0, 0, mode.hdisplay, mode.vdisplay} : drm_rect{};
    clip(src.x1, src.x2, dst.x1, dst.x2, screen.x2);
    clip(src.y1, src.y2, dst.y1, dst.y2, screen.y2);
    state.src = src;
    state.dst = dst;
    state.visible = dst.width() > 0 && dst.height() > 0;
    // A plane that cannot be positioned must cover the whole screen, judged after clipping. One
    // that reaches beyond the edges therefore passes, while one that leaves a border is refused.
    // An invisible plane passes either way.
    return state.visible && !limits.can_position && dst != screen ? Error::einval : Error::none;
}

} // namespace vestrel::kernel
