/*
 * Drives the display core with a device that has no registers: its hooks for checks and switching
 * steps record the object's name and the step, and tests compare that trace. Hooks find their
 * FakeDisplay through dev_private and read from it which check to fail, the scale limits, the bus
 * formats and what to do at flush, so a test steers them by changing fields between commits. A
 * timer plays the scanout and raises the vblank interrupt while the core has it enabled. The
 * constructor builds planes, crtc, encoder and bridges in that order, since each needs the one
 * before.
 */
#include "tests/platform/display/fake_display.h"

#include "platform/include/interrupt.h"
#include "platform/include/outside/drm_dma_helper.h"

namespace vestrel::test {

namespace {

constexpr int vblank_irq = 9;

FakeDisplay& fake_of(const drm_device* drm)
{
    return *static_cast<FakeDisplay*>(drm->dev_private);
}

// The event is recorded before it is compared, so a step that fails still shows in the trace. The
// name in failing has to match the whole text, such as "b check".
Result<> record(const auto& object, const char* step)
{
    const std::string event = std::string{object.name} + " " + step;
    sim::record_event(event);
    return event == fake_of(object.dev).failing ? Error::eperm : Error::none;
}

// For hooks that return nothing: naming such a step in failing has no effect.
void note(const auto& object, const char* step)
{
    std::ignore = record(object, step);
}

FakeBridge& fake(drm_bridge& bridge)
{
    // The cast holds because create_output() makes every bridge of this device as a FakeBridge.
    return static_cast<FakeBridge&>(bridge);
}

constexpr drm_plane_funcs plane_funcs = atomic_plane_funcs();
constexpr drm_plane_helper_funcs plane_helpers{
    .atomic_check = [](drm_plane& plane, drm_atomic_state& state) -> Result<> {
        // Recorded ahead of the helper, so a failure that a test asks for comes before any
        // clipping. The helper then fills in the clipped rectangles and the visibility of the new
        // state.
        TRY(record(plane, "check"));
        drm_plane_state& after = *drm_atomic_get_new_plane_state(state, plane);
        const FakeDisplay& driver = fake_of(plane.dev);
        return drm_atomic_helper_check_plane_state(after, drm_atomic_get_new_crtc_state(state, driver.crtc),
                                                   driver.limits);
    },
    .atomic_update = [](drm_plane& plane, drm_atomic_state&) { note(plane, "update"); },
    .atomic_disable = [](drm_plane& plane, drm_atomic_state&) { note(plane, "disable"); },
};

Result<> enable_vblank(drm_crtc& crtc)
{
    // This is just a flag, which the timer started in the constructor reads at each frame.
    fake_of(crtc.dev).interrupt_on = true;
    return {};
}

void disable_vblank(drm_crtc& crtc)
{
    fake_of(crtc.dev).interrupt_on = false;
}

void flush_crtc(drm_crtc& crtc, drm_atomic_state&)
{
    note(crtc, "flush");
    // What becomes of the commit's event is left to at_flush, which lets a test break the rules
    // about it. In a mode set the crtc is enabled before the flush, so vblanks are already running
    // here.
    fake_of(crtc.dev).at_flush(crtc);
}

void enable_crtc(drm_crtc& crtc, drm_atomic_state&)
{
    note(crtc, "enable");
    drm_crtc_vblank_on(crtc);
}

void disable_crtc(drm_crtc& crtc, drm_atomic_state&)
{
    note(crtc, "disable");
    drm_crtc_vblank_off(crtc);
    // The state is already the new one. If the crtc stays off, no vblank will come to send the
    // event, so it is sent now. In a change of mode the crtc is still active, and the flush that
    // follows deals with the event; sending it here too would send it twice.
    if (!crtc.state->active)
        drm_crtc_send_state_event(crtc);
}

constexpr drm_crtc_funcs crtc_funcs = atomic_crtc_funcs(enable_vblank, disable_vblank);
constexpr drm_crtc_helper_funcs crtc_helpers{
    .mode_set_nofb = [](drm_crtc& crtc) { note(crtc, "mode"); },
    .atomic_check = [](drm_crtc& crtc, drm_atomic_state&) { return record(crtc, "check"); },
    .atomic_begin = [](drm_crtc& crtc, drm_atomic_state&) { note(crtc, "begin"); },
    .atomic_flush = flush_crtc,
    .atomic_enable = enable_crtc,
    .atomic_disable = disable_crtc,
};

using Mode = const drm_display_mode&;

constexpr drm_encoder_helper_funcs encoder_helpers{
    .mode_valid = [](drm_encoder& encoder, Mode) { return record(encoder, "valid") ? MODE_OK : MODE_BAD; },
    .mode_set = [](drm_encoder& encoder, Mode, Mode) { note(encoder, "mode"); },
    .disable = [](drm_encoder& encoder) { note(encoder, "disable"); },
    .enable = [](drm_encoder& encoder) { note(encoder, "enable"); },
};

BusFormats output_formats(drm_bridge& bridge, const drm_crtc_state&, const drm_connector_state&)
{
    return fake(bridge).outputs;
}

BusFormats input_formats(drm_bridge& bridge, const drm_crtc_state&, const drm_connector_state&, u32 output)
{
    // A format without an entry yields an empty list, which the negotiation treats as a dead end.
    return fake(bridge).inputs_for[output];
}

Result<> check_bridge(drm_bridge& bridge, drm_bridge_state&, drm_crtc_state&, drm_connector_state&)
{
    return record(fake(bridge), "check");
}

constexpr drm_bridge_funcs bridge_funcs{
    .detach = [](drm_bridge& bridge) { note(fake(bridge), "detach"); },
    .mode_set = [](drm_bridge& bridge, Mode, Mode) { note(fake(bridge), "mode"); },
    .atomic_pre_enable = [](drm_bridge& bridge, drm_atomic_state&) { note(fake(bridge), "pre"); },
    .atomic_enable = [](drm_bridge& bridge, drm_atomic_state&) { note(fake(bridge), "enable"); },
    .atomic_disable = [](drm_bridge& bridge, drm_atomic_state&) { note(fake(bridge), "disable"); },
    .atomic_post_disable = [](drm_bridge& bridge, drm_atomic_state&) { note(fake(bridge), "post"); },
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .atomic_get_output_bus_fmts = output_formats,
    .atomic_get_input_bus_fmts = input_formats,
    .atomic_check = check_bridge,
};

Result<> check_update(drm_device& drm, drm_atomic_state& state)
{
    // The mode set check goes first because it works out what changes. Ranking comes before the
    // plane checks, as it can bring further planes of the crtc into the commit, and they have to
    // be checked too.
    TRY(drm_atomic_helper_check_modeset(drm, state));
    TRY(drm_atomic_normalize_zpos(drm, state));
    return drm_atomic_helper_check_planes(drm, state);
}

constexpr drm_mode_config_funcs config_funcs{drm_gem_fb_create, check_update, drm_atomic_helper_commit};
// This variant enables the outputs before it updates the planes, hence "crtc enable" ahead of
// "crtc begin" in the expected traces.
constexpr drm_mode_config_helper_funcs config_helpers{drm_atomic_helper_commit_tail_rpm};

irqreturn_t handle_vblank(int, void* cookie)
{
    drm_crtc_handle_vblank(*static_cast<drm_crtc*>(cookie));
    return IRQ_HANDLED;
}

} // namespace

FakeDisplay::FakeDisplay()
    : TestBoard("test-rig"), frames_([this] {
          // The timer runs whether or not the interrupt is wanted and restarts itself, so frames
          // keep their rhythm of 16 ms while vblanks are off.
          if (interrupt_on)
              host::pulse_interrupt(vblank_irq);
          frames_.start(16ms);
      })
{
    device& dev = device_at("first");
    // EXPORTED below takes the functions from this module, so it has to be loaded first.
    must(host::load_module("drm_dma_helper"));
    driver_ = {
        .name = "fake",
        .dumb_create = EXPORTED(drm_gem_dma_dumb_create),
        .gem_prime_import_sg_table = EXPORTED(drm_gem_dma_prime_import_sg_table),
    };
    drm = must(drm_dev_alloc(driver_, dev));
    // Set before any object exists, since the hooks reach this fake through it.
    drm->dev_private = this;
    drm->mode_config = {0, 0, 4096, 4096, &config_funcs, &config_helpers};

    create_planes_and_crtc();
    create_output(dev);
    // Gives each object its first state, so it has to follow the creation of them all.
    drm_mode_config_reset(*drm);
    must(request_threaded_irq(vblank_irq, {.handler = handle_vblank, .name = "fake", .cookie = &crtc}));
    frames_.start(16ms);
}

FakeDisplay::~FakeDisplay()
{
    // The interrupt is freed last, because a commit still pending at shutdown may be waiting for a
    // vblank.
    remove();
    free_irq(vblank_irq, &crtc);
}

void FakeDisplay::create_planes_and_crtc()
{
    static constexpr u32 formats[] = {fourcc("XR24"), fourcc("NV12")};
    static constexpr u64 modifiers[] = {DRM_FORMAT_MOD_LINEAR};
    for (u32 index = 0; index < std::size(planes); ++index) {
        drm_plane& plane = planes[index];
        plane.helper_private = &plane_helpers;
        // The mask 1 means the first crtc. It is written out because the crtc is initialised after
        // its primary plane and has no index yet.
        must(drm_universal_plane_init(*drm, plane, 1, plane_funcs, formats, modifiers,
                                      index ? PlaneType::overlay : PlaneType::primary));
        // The starting height is the index, so the planes stack in the order of the array until a
        // test changes it, within 0 to 9.
        must(drm_plane_create_zpos_property(plane, index, 0, 9));
    }
    crtc.helper_private = &crtc_helpers;
    must(drm_crtc_init_with_planes(*drm, crtc, &planes[0], nullptr, crtc_funcs, "crtc"));
    must(drm_vblank_init(*drm, 1));
}

void FakeDisplay::create_output(device& dev)
{
    encoder.helper_private = &encoder_helpers;
    encoder.possible_crtcs = crtc.mask();
    must(drm_simple_encoder_init(*drm, encoder, EncoderType::lvds));

    for (size_t index = 0; index < std::size(bridges); ++index) {
        FakeBridge& bridge = *must(make_box<FakeBridge>()).release();
        // Takes over the first reference for the length of one pass. Attaching takes another, and
        // that one keeps the bridge alive afterwards. The pointers in bridges own nothing, and the
        // last reference to go frees the whole FakeBridge.
        const BridgeRef until_attached{&bridge};
        bridge.release = [](drm_bridge& last) { kdelete(&fake(last)); };
        bridge.funcs = &bridge_funcs;
        bridge.of_node = dev.of_node;
        bridge.type = ConnectorType::lvds;
        bridge.name = static_cast<char>('a' + index);
        // Each bridge is hung behind the one before, the first directly on the encoder. None
        // creates a connector, as a single one is made for the complete chain after the loop.
        must(drm_bridge_attach(encoder, bridge, index ? bridges[index - 1] : nullptr,
                               DRM_BRIDGE_ATTACH_NO_CONNECTOR));
        bridges[index] = &bridge;
    }
    connector = must(drm_bridge_connector_init(*drm, encoder));
}

void FakeDisplay::light()
{
    must(display().set_mode(*connector, mode_800x480));
    // Drops the events of this first mode set, so that a test's trace starts with its own commit.
    sim::take_events();
}

void FakeDisplay::remove()
{
    // May run twice, once from a test and again from the destructor, when there is no device left
    // to shut down.
    if (drm)
        drm_atomic_helper_shutdown(*drm);
    drm.reset();
}

FramebufferRef FakeDisplay::buffer(u32 width, u32 height) const
{
    return must(display().framebuffer({width, height}));
}

} // namespace vestrel::test
