// Planes: each shows part of a framebuffer somewhere on a CRTC.
#pragma once

#include <optional>
#include <span>

#include "platform/include/drm/device.h"

namespace vestrel::kernel {

struct drm_crtc_state;

/// The second corner lies just outside.
struct drm_rect {
    i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    constexpr i32 width() const { return x2 - x1; }
    constexpr i32 height() const { return y2 - y1; }
    constexpr bool operator==(const drm_rect&) const = default;
};

enum class PlaneType { overlay, primary, cursor };
enum class ColorEncoding { bt601, bt709, bt2020 };
enum class ColorRange { limited, full };

/// A set of the values of a small enumeration: set_of(ColorRange::limited, ColorRange::full).
constexpr u32 set_of(auto... values)
{
    return (bit(static_cast<unsigned>(values)) | ...);
}

inline constexpr u16 DRM_BLEND_ALPHA_OPAQUE = 0xffff;

struct drm_plane_state {
    drm_plane* plane = nullptr;
    /// Both or neither. The state holds a reference to the framebuffer.
    drm_crtc* crtc = nullptr;
    drm_framebuffer* fb = nullptr;

    /// As asked for: the destination in pixels, the source in 16.16 fixed point.
    i32 crtc_x = 0, crtc_y = 0;
    u32 crtc_w = 0, crtc_h = 0;
    u32 src_x = 0, src_y = 0, src_w = 0, src_h = 0;

    u16 alpha = DRM_BLEND_ALPHA_OPAQUE;
    u32 zpos = 0;
    ColorEncoding color_encoding = ColorEncoding::bt601;
    ColorRange color_range = ColorRange::limited;

    /// From drm_atomic_helper_check_plane_state: the two rectangles, clipped to the CRTC.
    drm_rect src, dst;
    bool visible = false;
    /// From drm_atomic_normalize_zpos: the rank among the planes of the CRTC, from 0.
    u32 normalized_zpos = 0;
};

/// Where a framebuffer goes: the source in 16.16 fixed point, the destination in pixels.
struct Placement {
    drm_rect src;
    drm_rect dst;
};

struct drm_plane_funcs {
    Result<> (*update_plane)(drm_plane&, drm_crtc&, drm_framebuffer&, const Placement&);
    Result<> (*disable_plane)(drm_plane&);
    void (*destroy)(drm_plane&);
    void (*reset)(drm_plane&);
    drm_plane_state* (*atomic_duplicate_state)(drm_plane&);
    void (*atomic_destroy_state)(drm_plane&, drm_plane_state*);
    /// Asked only about the plane's own formats and modifiers, to refuse some of their pairs.
    bool (*format_mod_supported)(drm_plane&, u32 format, u64 modifier) = nullptr;
};

struct drm_plane_helper_funcs {
    Result<> (*atomic_check)(drm_plane&, drm_atomic_state&) = nullptr;
    void (*atomic_update)(drm_plane&, drm_atomic_state&);
    /// Without it, a plane that leaves its CRTC gets an update.
    void (*atomic_disable)(drm_plane&, drm_atomic_state&) = nullptr;
};

struct ZposProperty {
    u32 initial, min, max;
};

struct ColorProperties {
    u32 encodings, ranges;
    ColorEncoding default_encoding;
    ColorRange default_range;
};

void drm_plane_cleanup(drm_plane&);

struct drm_plane : drm_mode_object {
    ~drm_plane() { drm_plane_cleanup(*this); }

    u32 possible_crtcs = 0;
    PlaneType type = PlaneType::overlay;
    std::span<const u32> formats;
    std::span<const u64> modifiers;
    const drm_plane_funcs* funcs = nullptr;
    const drm_plane_helper_funcs* helper_private = nullptr;
    drm_plane_state* state = nullptr;

    /// A commit may change only what the plane has a property for.
    bool has_alpha_property = false;
    std::optional<ZposProperty> zpos_property;
    std::optional<ColorProperties> color_properties;
};

/// The two lists have to outlive the plane.
Result<> drm_universal_plane_init(drm_device&, drm_plane&, u32 possible_crtcs, const drm_plane_funcs&,
                                  std::span<const u32> formats, std::span<const u64> modifiers, PlaneType,
                                  const char* name = nullptr);

Result<> drm_plane_create_alpha_property(drm_plane&);
Result<> drm_plane_create_zpos_property(drm_plane&, u32 initial, u32 min, u32 max);
Result<> drm_plane_create_zpos_immutable_property(drm_plane&, u32 zpos);
Result<> drm_plane_create_color_properties(drm_plane&, const ColorProperties&);

Result<> drm_atomic_helper_update_plane(drm_plane&, drm_crtc&, drm_framebuffer&, const Placement&);
Result<> drm_atomic_helper_disable_plane(drm_plane&);
void drm_atomic_helper_plane_reset(drm_plane&);
drm_plane_state* drm_atomic_helper_plane_duplicate_state(drm_plane&);
void drm_atomic_helper_plane_destroy_state(drm_plane&, drm_plane_state*);

/// The table of a plane that leaves everything to the helpers, but perhaps the choice of modifiers.
constexpr drm_plane_funcs
atomic_plane_funcs(decltype(drm_plane_funcs::format_mod_supported) format_mod_supported = nullptr)
{
    return {
        .update_plane = drm_atomic_helper_update_plane,
        .disable_plane = drm_atomic_helper_disable_plane,
        .destroy = drm_plane_cleanup,
        .reset = drm_atomic_helper_plane_reset,
        .atomic_duplicate_state = drm_atomic_helper_plane_duplicate_state,
        .atomic_destroy_state = drm_atomic_helper_plane_destroy_state,
        .format_mod_supported = format_mod_supported,
    };
}

inline constexpr i32 DRM_PLANE_NO_SCALING = 0x10000;

struct PlaneLimits {
    /// Source size over destination size, in 16.16 fixed point.
    i32 min_scale = DRM_PLANE_NO_SCALING;
    i32 max_scale = DRM_PLANE_NO_SCALING;
    /// Otherwise the plane has to cover the whole CRTC.
    bool can_position = false;
    /// Whether the plane may be set up on a CRTC that has no mode.
    bool can_update_disabled = false;
};

/// Clips the plane and decides whether it is visible: erange for a scale beyond the limits, einval for
/// the rest. The CRTC's state may be null for a plane without a framebuffer.
Result<> drm_atomic_helper_check_plane_state(drm_plane_state&, const drm_crtc_state*, const PlaneLimits&);

} // namespace vestrel::kernel
