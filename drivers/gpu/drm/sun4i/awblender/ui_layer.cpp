// The planes of the UI channels: one RGB buffer, and a simple scaler.
#include "drivers/gpu/drm/sun4i/awblender/formats.h"
#include "drivers/gpu/drm/sun4i/awblender/registers.h"
#include "drivers/gpu/drm/sun4i/awblender/scaler.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/outside/drm_dma_helper.h"

namespace vestrel::kernel::sun4i {
namespace {

/// The steps come from the rectangles as they were asked for, so that clipping does not round them.
Scaling scaling_of(const SourceWindow& source, const drm_plane_state& state)
{
    const auto axis = [](const SourceSpan& span, u32 destination, u32 step) {
        return AxisScaling{
            .source = span.size, .destination = destination, .step = step, .phase = span.phase};
    };
    // A 16.16 size divided by whole pixels gives a 16.16 step: 1280 pixels shown on 1920 yield
    // 0xaaaa, about two thirds. Only visible states get here, so the divisors are not zero.
    return {axis(source.horizontal, state.dst.width(), state.src_w / state.crtc_w),
            axis(source.vertical, state.dst.height(), state.src_h / state.crtc_h)};
}

void update_scaler(const sun8i_layer& layer, const SourceWindow& source, const drm_plane_state& state)
{
    const bool scales = needs_scaling(source, state.dst);
    pr_debug(scales ? "HW scaling is enabled\n" : "HW scaling is not needed\n");

    // The two kinds of scaler lie at different addresses, so set-up and enabling must choose the
    // same one.
    if (layer.cfg->layer_de_type == DeType::de33) {
        if (scales)
            sun8i_vi_scaler_setup(layer, scaling_of(source, state), *state.fb->format);
        // Written even when no scaling is needed, to switch off what an earlier state may have
        // left on. The set-up goes first, so that the scaler is not enabled with old geometry.
        sun8i_vi_scaler_enable(layer, scales);
    } else {
        if (scales)
            sun8i_ui_scaler_setup(layer, scaling_of(source, state));
        sun8i_ui_scaler_enable(layer, scales);
    }
}

void sun8i_ui_layer_atomic_update(drm_plane& plane, drm_atomic_state& update)
{
    const auto& layer = static_cast<sun8i_layer&>(plane);
    const drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    const RegisterBank regs = channel_registers(layer);
    // Clearing the whole attribute drops the enable bit. Nothing after this may run for a hidden
    // plane, which may have no framebuffer.
    if (!is_shown(state)) {
        regs.write(overlay::attribute, 0);
        return;
    }

    regs.write(overlay::attribute, format_attribute(state) | alpha_attribute(state));
    pr_debug("Updating UI channel %d overlay %d\n", layer.channel, layer.overlay_index);
    // The source size is written first, and the window it returns decides on scaling.
    update_scaler(layer, program_source(regs, ui_channel::size, state), state);

    pr_debug("Layer line width: %d bytes\n", state.fb->pitches[0]);
    // RGB formats have a single buffer, so only plane 0 is programmed.
    regs.write(overlay::pitches, state.fb->pitches[0]);
    // The helper adds the source offset to the start of the buffer, which is why the offset itself
    // goes into no register.
    const dma_addr_t address = drm_fb_dma_get_gem_addr(*state.fb, state, 0);
    pr_debug("Setting buffer address to %pad\n", static_cast<const void*>(&address));
    regs.write(ui_channel::address, low_32_bits(address));
}

constexpr drm_plane_funcs sun8i_ui_layer_funcs = atomic_plane_funcs();

constexpr drm_plane_helper_funcs sun8i_ui_layer_helper_funcs{
    .atomic_check = sun8i_layer_atomic_check,
    .atomic_update = sun8i_ui_layer_atomic_update,
};

} // namespace

Result<drm_plane*> sun8i_ui_layer_init_one(drm_device& drm, const LayerDescription& description)
{
    sun8i_layer* layer = TRY(
        sun8i_layer_create(drm, description, LayerKind::ui, sun8i_ui_layer_funcs, sun8i_ui_layer_formats));
    // DRM finds the check and the update through this pointer, so the plane must have it before
    // the first commit.
    layer->helper_private = &sun8i_ui_layer_helper_funcs;
    return layer;
}

} // namespace vestrel::kernel::sun4i
