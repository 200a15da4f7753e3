// The mixer as a display engine: its planes, its output size, and the blender that stacks the channels.
#include "drivers/gpu/drm/sun4i/awblender/layer.h"
#include "drivers/gpu/drm/sun4i/awblender/mixer.h"
#include "drivers/gpu/drm/sun4i/awblender/registers.h"
#include "platform/include/drm/atomic.h"

namespace vestrel::kernel::sun4i {
namespace {

// Drives the mixer as a display engine. Once the maps and clocks are up, awblender_init_hardware
// clears and enables the mixer and leaves the blender with every pipe off. From then on the
// callbacks in sun8i_engine_ops do the work: one creates a plane for each channel, one sets the
// output size for a mode, and the commit maps the shown planes to blender pipes. The three DE
// generations differ in where the blender lies and in which map holds the global registers, so
// blender writes go through blender_of.
constexpr u32 opaque_black = 0xff000000;
constexpr u32 blend_mode = 0x03010301;

/// What a bind clears before it enables the mixer.
struct ClearedRegisters {
    /// Every register below this offset.
    u32 end;
    std::span<const u32> others;
};

// These offsets lie above the range that is cleared in one run; each gets a single zero word.
constexpr u32 de2_single_registers[] = {0xa0000, 0xa2000, 0xa4000, 0xa6000, 0xa8000, 0xaa000, 0xb0000};
constexpr u32 de3_single_registers[] = {0x70000, 0x70800, 0x71000, 0x71800, 0x72000,
                                        0x80000, 0xa0000, 0xa8000, 0xd0000, 0xd8000};

// For DE3.3 both parts are empty, so neither clearing loop in awblender_init_hardware writes
// anything.
constexpr ClearedRegisters cleared_registers_of(DeType type)
{
    switch (type) {
    case DeType::de2:
        return {0x6000, de2_single_registers};
    case DeType::de3:
        return {0x3000, de3_single_registers};
    case DeType::de33:
        return {};
    }
}

// On DE3.3 the blender sits in the display map, on the others inside the mixer's own map, so the
// offsets in the blender namespace are valid only relative to this bank.
RegisterBank blender_of(const awblender_dev& mixer)
{
    switch (mixer.cfg->de_type) {
    case DeType::de2:
        return {*mixer.regs, blender::de2_base};
    case DeType::de3:
        return {*mixer.regs, blender::de3_base};
    case DeType::de33:
        return {*mixer.display_regs, blender::de33_base};
    }
}

bool is_de33(const awblender_dev& mixer)
{
    return mixer.cfg->de_type == DeType::de33;
}

/// Each visible plane gets the pipe of its rank, and the blender stacks the pipes from 0 up.
void awblender_commit(display_engine& engine, drm_crtc& crtc, drm_atomic_state& update)
{
    const auto& mixer = static_cast<awblender_dev&>(engine);
    const RegisterBank regs = blender_of(mixer);
    pr_debug("Committing changes\n");

    Bits route;
    u32 pipes = 0;
    for (const drm_plane* plane : drm_planes(*crtc.dev)) {
        // The device lists the planes of all its CRTCs. The cast below relies on this test, as a
        // plane that passes must be a sun8i_layer.
        if (!(plane->possible_crtcs & crtc.mask()))
            continue;
        const auto& layer = static_cast<const sun8i_layer&>(*plane);
        const drm_plane_state* updated = drm_atomic_get_new_plane_state(update, layer);
        // Route and pipe enables are rebuilt from nothing below, so a plane outside this update
        // has to count with its present state or it would vanish from the screen.
        const drm_plane_state& state = updated ? *updated : *layer.state;
        const drm_rect& dst = state.dst;
        const u32 pipe = state.normalized_zpos;

        pr_debug("  plane %d: chan=%d ovl=%d en=%d zpos=%d x=%d y=%d w=%d h=%d\n", layer.id,
                 layer.layer_index, layer.overlay_index, is_shown(state), pipe, dst.x1, dst.y1, dst.width(),
                 dst.height());
        // A hidden plane leaves its pipe disabled and the others keep their numbers: with zpos 0
        // and 2 shown and 1 hidden, pipes becomes 0b101.
        if (!is_shown(state))
            continue;

        regs.write(blender::pipe_position + pipe * blender::pipe_stride,
                   blender::x(dst.x1) | blender::y(dst.y1));
        regs.write(blender::pipe_size + pipe * blender::pipe_stride, size_word(dst.width(), dst.height()));
        route |= blender::layer_of_pipe(pipe)(layer.layer_index);
        pipes |= bit(pipe);
    }

    regs.write(blender::route, route);
    regs.write(blender::pipe_control, blender::enabled_pipes(pipes) | blender::always_set(true));
    // This goes to the mixer's own map, not the blender's bank, and only after all blender writes
    // of the commit.
    if (!is_de33(mixer))
        mixer.regs->write(global::apply, 1);
}

void awblender_mode_set(display_engine& engine, const drm_display_mode& mode)
{
    const auto& mixer = static_cast<awblender_dev&>(engine);
    const RegisterBank regs = blender_of(mixer);
    const u32 size = size_word(mode.hdisplay, mode.vdisplay);

    pr_debug("Updating global size W: %u H: %u\n", mode.hdisplay, mode.vdisplay);
    if (is_de33(mixer))
        mixer.top_regs->write(global::de33_size, size);
    else
        mixer.regs->write(global::size, size);
    regs.write(blender::output_size, size);

    // Only the interlace field changes; the rest of the output control word is kept.
    regs.update(blender::output_control, blender::interlaced(mode.interlaced()));
    pr_debug("Switching display mixer interlaced mode %s\n", mode.interlaced() ? "on" : "off");
}

/// The VI channels come first. The primary plane is the first UI channel, if there is one.
Result<std::span<drm_plane*>> sun8i_layers_init(drm_device& drm, display_engine& engine)
{
    const awblender_cfg& cfg = *static_cast<awblender_dev&>(engine).cfg;
    // With one VI and three UI channels the primary plane is index 1; with no UI channel it is
    // index 0, a VI channel.
    const u32 primary = cfg.ui_count ? cfg.vi_count : 0;

    const auto planes = TRY(devm_new_array<drm_plane*>(*drm.dev, cfg.layer_count()));
    for (u32 index = 0; index < planes.size(); ++index) {
        // Index and channel part ways on DE3.3, where channel_of looks the layer up in the channel
        // map; elsewhere they are equal.
        const LayerDescription layer{
            .type = index == primary ? PlaneType::primary : PlaneType::overlay,
            .regs = *engine.regs,
            .index = index,
            .channel = cfg.channel_of(index),
            .layer_count = cfg.layer_count(),
            .cfg = cfg.layers,
        };
        if (index < cfg.vi_count)
            planes[index] =
                TRY_LOG(sun8i_vi_layer_init_one(drm, layer), *drm.dev, "Couldn't initialize overlay plane\n");
        else
            planes[index] =
                TRY_LOG(sun8i_ui_layer_init_one(drm, layer), *drm.dev, "Couldn't initialize %s plane\n",
                        index == primary ? "primary" : "overlay");
    }
    return planes;
}

} // namespace

constexpr display_engine_ops sun8i_engine_ops{
    .commit = awblender_commit,
    .layers_init = sun8i_layers_init,
    .mode_set = awblender_mode_set,
};

// Needs mixer.cfg, the register maps and running clocks, so awblender_bind calls it last. Clearing
// comes before enabling, and the blender is set up after both.
void awblender_init_hardware(awblender_dev& mixer)
{
    const ClearedRegisters cleared = cleared_registers_of(mixer.cfg->de_type);
    for (u32 offset = 0; offset < cleared.end; offset += 4)
        mixer.regs->write(Register{offset}, 0);
    for (const u32 offset : cleared.others)
        mixer.regs->write(Register{offset}, 0);

    if (is_de33(mixer)) {
        mixer.top_regs->write(global::control, global::enable(true));
        mixer.top_regs->write(global::de33_start_up, 1);
    } else {
        mixer.regs->write(global::control, global::enable(true));
    }

    const RegisterBank regs = blender_of(mixer);
    regs.write(blender::background_colour, opaque_black);
    regs.write(blender::pipe_control, blender::always_set(true));
    regs.write(blender::pipe0_fill_colour, opaque_black);
    // One word for each layer, 4 bytes apart, as any layer may end up on any of these pipes.
    for (u32 pipe = 0; pipe < mixer.cfg->layer_count(); ++pipe)
        regs.write(blender::blend_modes + 4 * pipe, blend_mode);
    regs.update(blender::pipe_control, blender::enabled_pipes(0));
}

} // namespace vestrel::kernel::sun4i
