// The planes of a mixer, one for each channel. A VI channel takes video formats too; a UI channel only RGB.
#pragma once

#include "drivers/gpu/drm/sun4i/awblender/config.h"
#include "drivers/gpu/drm/sun4i/awblender/register_bank.h"
#include "platform/include/drm/plane.h"

namespace vestrel::kernel::sun4i {

enum class LayerKind { ui, vi };

struct sun8i_layer : drm_plane {
    /// A channel has several overlays, of which only the first is used.
    static constexpr u32 overlay_index = 0;

    LayerKind kind;
    /// Its place in the mixer's order, which is what the blender routes by.
    u32 layer_index;
    /// The one whose registers it programs.
    u32 channel;
    regmap* regs;
    const awblender_layer_cfg* cfg;
};

struct LayerDescription {
    PlaneType type;
    regmap& regs;
    u32 index;
    u32 channel;
    u32 layer_count;
    const awblender_layer_cfg& cfg;
};

Result<drm_plane*> sun8i_ui_layer_init_one(drm_device&, const LayerDescription&);
Result<drm_plane*> sun8i_vi_layer_init_one(drm_device&, const LayerDescription&);

/// Switches the channel's conversion from YUV to RGB on or off, as the state needs.
void sun8i_csc_config(const sun8i_layer&, const drm_plane_state&);

// What the two kinds share.

/// The codes of the RGB and the YUV formats overlap.
Result<u32> awblender_drm_format_to_hw(u32 format);

/// With the zpos property and, where the channel can do it, the alpha property.
Result<sun8i_layer*> sun8i_layer_create(drm_device&, const LayerDescription&, LayerKind,
                                        const drm_plane_funcs&, std::span<const u32> formats);
Result<> sun8i_layer_atomic_check(drm_plane&, drm_atomic_state&);

RegisterBank channel_registers(const sun8i_layer&);
/// The parts of the attribute word: enabled in this format, and the plane's alpha.
Bits format_attribute(const drm_plane_state&);
Bits alpha_attribute(const drm_plane_state&);

inline bool is_shown(const drm_plane_state& state)
{
    return state.crtc && state.visible;
}

inline bool is_subsampled(const drm_format_info& format)
{
    return format.hsub > 1 || format.vsub > 1;
}

/// What a channel fetches along one axis: whole chroma samples, and at least one.
struct SourceSpan {
    u32 offset;
    u32 size;
    /// How far into that the picture begins, in 16.16 fixed point.
    u32 phase;
};

struct SourceWindow {
    SourceSpan horizontal;
    SourceSpan vertical;
};

/// Writes the size of the state's source to the overlay and to `channel_size`, and returns it.
SourceWindow program_source(RegisterBank channel, Register channel_size, const drm_plane_state&);
bool needs_scaling(const SourceWindow&, const drm_rect& destination);

} // namespace vestrel::kernel::sun4i
