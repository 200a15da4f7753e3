// The least that a bridge can be attached to: one plane, one CRTC that only keeps time, and an encoder.
#include "platform/include/drm/atomic.h"
#include "platform/include/drm/held_event.h"
#include "platform/include/interrupt.h"
#include "platform/include/list.h"
#include "platform/include/outside/drm_dma_helper.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

namespace {

/// 0 stops the scan-out.
constexpr Register frame_period_us{0x0};
constexpr Register vblank_interrupt_enable{0x4};
/// Write 1 to clear.
constexpr Register vblank_interrupt_status{0x8};
constexpr u32 frame_begun = 1;

constexpr u32 formats[] = {fourcc("XR24")};
constexpr u64 modifiers[] = {DRM_FORMAT_MOD_LINEAR};
constexpr u32 max_size = 16384;

// Declared ahead because the initialiser of `Pipeline::event` names both.
bool scanout_frame_begun(drm_crtc&);
void scanout_acknowledge_frame(drm_crtc&);

// The CRTC callbacks receive just the drm_crtc and find the registers and the held event around it
// with container_of, so `crtc` has to stay a direct member.
struct Pipeline {
    DrmRef drm;
    Mmio regs;
    drm_plane plane;
    drm_crtc crtc;
    /// A frame that began before the flush is not the committed one, as on any scan-out.
    HeldFlipEvent event{FrameStatus::interrupt_status(scanout_frame_begun, scanout_acknowledge_frame)};
    drm_encoder encoder;
};

Mmio regs_of(drm_crtc& crtc)
{
    return container_of(crtc, &Pipeline::crtc).regs;
}

HeldFlipEvent& event_of(drm_crtc& crtc)
{
    return container_of(crtc, &Pipeline::crtc).event;
}

// Used both by the interrupt handler and by the held event, which checks it to tell a frame that
// began before a flush from one that began after.
bool scanout_frame_begun(drm_crtc& crtc)
{
    return (regs_of(crtc).read(vblank_interrupt_status) & frame_begun) != 0;
}

void scanout_acknowledge_frame(drm_crtc& crtc)
{
    regs_of(crtc).write(vblank_interrupt_status, frame_begun);
}

// The commit's event is not sent here but handed to the held event, which `handle_vblank`
// completes once a frame has begun.
void flush_crtc(drm_crtc& crtc, drm_atomic_state&)
{
    event_of(crtc).take_and_flush(crtc, HeldFlipEvent::WithoutVblank::quiet);
}

Result<> check_plane(drm_plane& plane, drm_atomic_state& update)
{
    drm_plane_state& state = *drm_atomic_get_new_plane_state(update, plane);
    // A plane that is being switched off has no CRTC, and the helper is then given null in place
    // of a CRTC state.
    const drm_crtc_state* crtc = state.crtc ? drm_atomic_get_new_crtc_state(update, *state.crtc) : nullptr;
    return drm_atomic_helper_check_plane_state(state, crtc, {});
}

void enable_crtc(drm_crtc& crtc, drm_atomic_state&)
{
    const drm_display_mode& mode = crtc.state->adjusted_mode;
    // The clock is in kHz, so pixels times 1000 over the clock gives microseconds: 2200 x 1125 at
    // 148500 kHz makes 16666, rounded down. The product before the division is 2475000000, more
    // than an int holds, hence the u64. The scan-out starts before vblanks are turned on, so that
    // there are frames to count.
    regs_of(crtc).write(frame_period_us, u64{mode.crtc_htotal} * mode.crtc_vtotal * 1000 / mode.clock);
    drm_crtc_vblank_on(crtc);
}

void disable_crtc(drm_crtc& crtc, drm_atomic_state&)
{
    drm_crtc_vblank_off(crtc);
    // Sent once no vblank is counted, an event still held tells of the last one that was, as the turning
    // off's own event does.
    event_of(crtc).send_now(crtc);
    regs_of(crtc).write(frame_period_us, 0);
    // `crtc.state` is already the new state here. If the CRTC stays off, the commit tail in use
    // skips its flush, so nothing else would send this commit's event. If it is switched on again
    // in the same commit, the flush takes the event instead.
    if (!crtc.state->active)
        drm_crtc_send_state_event(crtc);
}

// Frames go on whether or not their interrupt is enabled; `frame_period_us` alone starts and stops
// them.
Result<> enable_vblank(drm_crtc& crtc)
{
    regs_of(crtc).write(vblank_interrupt_enable, 1);
    return {};
}

void disable_vblank(drm_crtc& crtc)
{
    regs_of(crtc).write(vblank_interrupt_enable, 0);
}

irqreturn_t handle_vblank(int, void* cookie)
{
    drm_crtc& crtc = *static_cast<drm_crtc*>(cookie);
    // With no frame begun the interrupt is not this device's, and saying so lets the kernel notice
    // a stray one.
    if (!scanout_frame_begun(crtc))
        return IRQ_NONE;
    // What is due is settled before the vblank is counted and sent after it, so that the event
    // carries the new count. The handler does not clear the status itself:
    // `scanout_acknowledge_frame` is reached through the held event.
    const HeldFlipEvent::Due due = event_of(crtc).due(crtc);
    drm_crtc_handle_vblank(crtc);
    event_of(crtc).send_due(crtc, due);
    return IRQ_HANDLED;
}

constexpr drm_plane_funcs plane_funcs = atomic_plane_funcs();
// The device has no registers for a buffer, so a plane update has nothing to write.
constexpr drm_plane_helper_funcs plane_helpers{
    .atomic_check = check_plane,
    .atomic_update = [](drm_plane&, drm_atomic_state&) {},
};
constexpr drm_crtc_funcs crtc_funcs = atomic_crtc_funcs(enable_vblank, disable_vblank);
constexpr drm_crtc_helper_funcs crtc_helpers{
    .atomic_flush = flush_crtc,
    .atomic_enable = enable_crtc,
    .atomic_disable = disable_crtc,
};
constexpr drm_mode_config_funcs config_funcs{
    .fb_create = drm_gem_fb_create,
    .atomic_check = drm_atomic_helper_check,
    .atomic_commit = drm_atomic_helper_commit,
};
// This tail enables the CRTC before it commits planes, and commits planes for active CRTCs only.
// `disable_crtc` relies on that when it sends the event of a CRTC that is going off.
constexpr drm_mode_config_helper_funcs config_helpers{.atomic_commit_tail =
                                                          drm_atomic_helper_commit_tail_rpm};

constexpr drm_driver display_driver{
    .driver_features = DRIVER_GEM | DRIVER_MODESET | DRIVER_ATOMIC,
    .name = "display-pipeline",
    .desc = "Simulated display pipeline",
    .dumb_create = drm_gem_dma_dumb_create,
    .gem_prime_import_sg_table = drm_gem_dma_prime_import_sg_table,
    .fbdev_probe = drm_fbdev_dma_driver_fbdev_probe,
};

// The order matters: the CRTC takes the plane as its primary, the encoder needs the CRTC's mask,
// and the connector is built from the chain of bridges attached to the encoder.
Result<> create_objects(Pipeline& pipeline, drm_bridge& bridge)
{
    drm_device& drm = *pipeline.drm;
    TRY(drmm_mode_config_init(drm));
    drm.mode_config.max_width = max_size;
    drm.mode_config.max_height = max_size;
    drm.mode_config.funcs = &config_funcs;
    drm.mode_config.helper_private = &config_helpers;

    TRY(drm_universal_plane_init(drm, pipeline.plane, 0, plane_funcs, formats, modifiers,
                                 PlaneType::primary));
    pipeline.plane.helper_private = &plane_helpers;
    TRY(drm_crtc_init_with_planes(drm, pipeline.crtc, &pipeline.plane, nullptr, crtc_funcs));
    pipeline.crtc.helper_private = &crtc_helpers;
    TRY(drm_simple_encoder_init(drm, pipeline.encoder, EncoderType::tmds));
    // The mask comes from the index that the CRTC was given when it was initialised, so it cannot
    // be taken earlier. For this first CRTC it is 1.
    pipeline.encoder.possible_crtcs = pipeline.crtc.mask();

    TRY(drm_bridge_attach(pipeline.encoder, bridge, nullptr, DRM_BRIDGE_ATTACH_NO_CONNECTOR));
    TRY(drm_bridge_connector_init(drm, pipeline.encoder));
    TRY(drm_vblank_init(drm, 1));
    // Creates the initial software state of every object, so it follows the last of them and the
    // vblank setup.
    drm_mode_config_reset(drm);
    return {};
}

Result<> probe(platform_device& dev)
{
    // Looked up first, since the bridge's driver may not have bound yet and the probe then fails
    // before it has built anything.
    drm_bridge& bridge = *TRY(devm_drm_of_get_bridge(dev, dev.of_node, 0, 0));
    const Mmio regs = TRY(devm_platform_ioremap_resource(dev, 0));
    Pipeline& pipeline = *TRY(devm_new<Pipeline>(dev));
    pipeline.regs = regs;
    pipeline.drm = TRY(drm_dev_alloc(display_driver, dev));
    dev.driver_data = pipeline.drm.get();

    TRY(create_objects(pipeline, bridge));
    // The handler uses the CRTC, so the interrupt comes after `create_objects`. It comes before
    // registration because a client may ask for vblanks as soon as the device is visible.
    TRY(devm_request_threaded_irq(dev, TRY(platform_get_irq(dev, 0)),
                                  {.handler = handle_vblank, .name = "vblank", .cookie = &pipeline.crtc}));
    TRY(drm_dev_register(*pipeline.drm));
    drm_kms_helper_poll_init(*pipeline.drm);
    drm_client_setup(*pipeline.drm);
    return {};
}

// Unregistering first keeps new users out, and polling stops before the outputs are shut down. The
// shutdown still writes registers, which works because managed resources are released after this
// returns.
void remove(platform_device& dev)
{
    drm_device& drm = *dev_get_drvdata<drm_device>(dev);
    drm_dev_unregister(drm);
    drm_kms_helper_poll_fini(drm);
    drm_atomic_helper_shutdown(drm);
}

constexpr dev_pm_ops pm_ops = system_sleep_pm_ops(
    [](device& dev) { return drm_mode_config_helper_suspend(*dev_get_drvdata<drm_device>(dev)); },
    [](device& dev) { return drm_mode_config_helper_resume(*dev_get_drvdata<drm_device>(dev)); });

constexpr of_device_id pipeline_match[] = {{"vestrel,display-pipeline"}};

// A system shutdown turns the outputs off and leaves the device registered, unlike `remove`.
constexpr platform_driver pipeline_driver{
    .driver = {.name = "display-pipeline", .of_match_table = pipeline_match, .pm = &pm_ops},
    .probe = probe,
    .remove = remove,
    .shutdown = [](platform_device& dev) { drm_atomic_helper_shutdown(*dev_get_drvdata<drm_device>(dev)); },
};

} // namespace

MODULE(.description = "Display pipeline of the simulated boards",
       .init = platform_driver_init<pipeline_driver>, .exit = platform_driver_exit<pipeline_driver>,
       .of_aliases = pipeline_match);

} // namespace vestrel::kernel
