// The CRTC: passes the steps of a commit on to the engine and the timing controller, and keeps the event.
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"
#include "platform/include/drm/atomic.h"

namespace vestrel::kernel::sun4i {
namespace {

// Turns the atomic callbacks of a CRTC into calls on its display engine and its timing controller.
// sun4i_crtc_init() ties the three together, and the callbacks cast back to sun4i_crtc to find
// them. A commit's event is taken over in atomic_begin and marked as flushed in atomic_flush; from
// then on the controller's interrupt may send it. The encoder is looked up anew each time, and
// without one the controller's output and mode are left alone.
awtiming_dev& tcon_of(drm_crtc& crtc)
{
    return *static_cast<sun4i_crtc&>(crtc).tcon;
}

/// The hardware feeds one encoder at a time.
drm_encoder* encoder_of(const drm_crtc& crtc)
{
    for (drm_encoder* encoder : drm_encoders(*crtc.dev)) {
        if (encoder->crtc == &crtc)
            return encoder;
    }
    return nullptr;
}

void set_output(drm_crtc& crtc, bool enable)
{
    if (const drm_encoder* encoder = encoder_of(crtc))
        awtiming_set_status(tcon_of(crtc), *encoder, enable);
}

HeldFlipEvent& event_of(drm_crtc& crtc)
{
    return static_cast<sun4i_crtc&>(crtc).event;
}

Result<> sun4i_crtc_atomic_check(drm_crtc& crtc, drm_atomic_state& state)
{
    display_engine& engine = engine_of(crtc);
    // The operation is optional, but ops itself is not null here: create_planes() refuses an
    // engine without it, so no CRTC would exist.
    if (!engine.ops->atomic_check)
        return {};
    return engine.ops->atomic_check(engine, *drm_atomic_get_new_crtc_state(state, crtc));
}

void sun4i_crtc_atomic_begin(drm_crtc& crtc, drm_atomic_state& state)
{
    // The event is taken before the engine hears of the commit and marked as flushed only after
    // the engine's commit step, so it cannot count as flushed while the changes are still being
    // written.
    event_of(crtc).take(crtc);
    engine_of(crtc).notify<&display_engine_ops::atomic_begin>(*drm_atomic_get_old_crtc_state(state, crtc));
}

void sun4i_crtc_atomic_flush(drm_crtc& crtc, drm_atomic_state& state)
{
    pr_debug("Committing plane changes\n");
    engine_of(crtc).notify<&display_engine_ops::commit>(crtc, state);
    event_of(crtc).flushed(crtc);
}

void sun4i_crtc_atomic_enable(drm_crtc& crtc, drm_atomic_state&)
{
    pr_debug("Enabling the CRTC\n");
    set_output(crtc, true);
    drm_crtc_vblank_on(crtc);
}

void sun4i_crtc_atomic_disable(drm_crtc& crtc, drm_atomic_state&)
{
    pr_debug("Disabling the CRTC\n");
    drm_crtc_vblank_off(crtc);
    // No further interrupt will come for an event that is still waiting. Sent once no vblank is counted,
    // it tells of the last one that was, as the turning off's own event does.
    event_of(crtc).send_now(crtc);
    set_output(crtc, false);
    // A CRTC that stays off gets no further vblank to complete this commit's event, so it is sent
    // here. If the CRTC is only being switched to another mode, the event is left for atomic_begin
    // to take.
    if (!crtc.state->active)
        drm_crtc_send_state_event(crtc);
}

void sun4i_crtc_mode_set_nofb(drm_crtc& crtc)
{
    // The adjusted mode is the one that the encoder and bridge checks settled on, and the
    // controller and the engine must both be given the same one.
    const drm_display_mode& mode = crtc.state->adjusted_mode;
    if (drm_encoder* encoder = encoder_of(crtc))
        awtiming_mode_set(tcon_of(crtc), *encoder, mode);
    engine_of(crtc).notify<&display_engine_ops::mode_set>(mode);
}

Result<> sun4i_crtc_enable_vblank(drm_crtc& crtc)
{
    pr_debug("Enabling VBLANK on crtc %p\n", static_cast<void*>(&crtc));
    awtiming_enable_vblank(tcon_of(crtc), true);
    return {};
}

void sun4i_crtc_disable_vblank(drm_crtc& crtc)
{
    pr_debug("Disabling VBLANK on crtc %p\n", static_cast<void*>(&crtc));
    awtiming_enable_vblank(tcon_of(crtc), false);
}

constexpr drm_crtc_funcs sun4i_crtc_funcs =
    atomic_crtc_funcs(sun4i_crtc_enable_vblank, sun4i_crtc_disable_vblank);

constexpr drm_crtc_helper_funcs sun4i_crtc_helper_funcs{
    .mode_set_nofb = sun4i_crtc_mode_set_nofb,
    .atomic_check = sun4i_crtc_atomic_check,
    .atomic_begin = sun4i_crtc_atomic_begin,
    .atomic_flush = sun4i_crtc_atomic_flush,
    .atomic_enable = sun4i_crtc_atomic_enable,
    .atomic_disable = sun4i_crtc_atomic_disable,
};

Result<std::span<drm_plane*>> create_planes(drm_device& drm, display_engine& engine)
{
    if (!engine.ops || !engine.ops->layers_init)
        return Error::enosys;
    return engine.ops->layers_init(drm, engine);
}

drm_plane* last_of_type(std::span<drm_plane*> planes, PlaneType type)
{
    // Stays null if there is no such plane, which is how a CRTC without a cursor comes about.
    drm_plane* last = nullptr;
    for (drm_plane* plane : planes) {
        if (plane->type == type)
            last = plane;
    }
    return last;
}

} // namespace

bool tcon_frame_begun(drm_crtc& crtc)
{
    return (tcon_of(crtc).regs->read(interrupts::reg) & interrupts::vblank_status) != 0;
}

void tcon_acknowledge_frame(drm_crtc& crtc)
{
    // Clears only the status bits; the rest of the register is left as it was.
    tcon_of(crtc).regs->clear_bits(interrupts::reg, interrupts::vblank_status);
}

Result<sun4i_crtc*> sun4i_crtc_init(drm_device& drm, display_engine& engine, awtiming_dev& tcon)
{
    device& dev = *drm.dev;
    sun4i_crtc& crtc = *TRY(devm_new<sun4i_crtc>(dev));
    crtc.engine = &engine;
    crtc.tcon = &tcon;

    const auto planes = TRY_LOG(create_planes(drm, engine), dev, "Couldn't create the planes\n");
    drm_plane* primary = last_of_type(planes, PlaneType::primary);
    drm_plane* cursor = last_of_type(planes, PlaneType::cursor);
    TRY_LOG(drm_crtc_init_with_planes(drm, crtc, primary, cursor, sun4i_crtc_funcs), dev,
            "Couldn't init DRM CRTC\n");
    crtc.helper_private = &sun4i_crtc_helper_funcs;
    // Encoders find the CRTCs they can use by comparing this port with the one in the devicetree,
    // so it has to be set before the outputs are created.
    crtc.port = of_graph_get_port_by_id(tcon.dev->of_node, output_port);

    // The mask is derived from the CRTC's index, which exists only once the CRTC has been
    // initialised.
    for (drm_plane* plane : planes) {
        if (plane->type == PlaneType::overlay)
            plane->possible_crtcs = crtc.mask();
    }
    return &crtc;
}

} // namespace vestrel::kernel::sun4i
