// The LCDIF's one plane and one CRTC: what they accept, and the steps of a commit.
#include "drivers/gpu/drm/nxplcd/lcdif_scanout.h"
#include "drivers/gpu/drm/nxplcd/registers.h"
#include "platform/include/pm_runtime.h"

namespace vestrel::kernel::lcdif {

namespace {

// Decides which atomic commits the controller accepts and carries them out. The checks agree on
// one bus format for all outputs and turn any plane change beyond a new address into a full mode
// set. In a commit, enabling the CRTC starts the clocks and programs the whole picture, the plane
// update writes the address, and the flush holds the flip event and requests the shadow load that
// makes the address count. Clocks that fail to start do not fail the commit, so the steps that
// touch the scanout registers ask is_clocked() first.
constexpr u64 lcdif_modifiers[] = {DRM_FORMAT_MOD_LINEAR};

// The format needs no look, as each one is offered in the linear layout alone.
bool lcdif_format_mod_supported(drm_plane&, u32, u64 modifier)
{
    return modifier == DRM_FORMAT_MOD_LINEAR;
}

/// A plane update moves only the address; all else about the layer is programmed as the CRTC is enabled.
bool differs_in_more_than_address(const drm_plane_state& before, const drm_plane_state& after)
{
    // Both states must have a framebuffer. Going from one XR24 buffer with a pitch of 7680 to
    // another is a plain flip; going to one with a pitch of 8192 is not.
    return before.fb->format != after.fb->format || before.fb->pitches[0] != after.fb->pitches[0] ||
           before.color_encoding != after.color_encoding || before.color_range != after.color_range;
}

// A plane without a framebuffer passes once the helper has accepted it. With one, the pitch has to
// fit its register field, and under an enabled CRTC the plane has to be visible.
Result<> lcdif_plane_atomic_check(drm_plane& plane, drm_atomic_state& state)
{
    const drm_plane_state& before = *drm_atomic_get_old_plane_state(state, plane);
    drm_plane_state& after = *drm_atomic_get_new_plane_state(state, plane);
    drm_crtc_state* crtc_state = drm_atomic_get_new_crtc_state(state, lcdif_of(*plane.dev).crtc);
    TRY(drm_atomic_helper_check_plane_state(after, crtc_state, {.can_update_disabled = true}));
    if (!after.fb)
        return {};

    // The layer always fetches a whole screen, which for a plane that shows nothing lies outside its buffer.
    if (after.fb->pitches[0] > pitch::bytes.max() || (crtc_state->enable && !after.visible))
        return Error::einval;
    // Marking the mode as changed sends the commit through the CRTC's disable and enable, where
    // lcdif_start_scanout programs everything anew. A plane that had no framebuffer needs no mark:
    // an enabled CRTC must have its primary plane, so the CRTC is being enabled as well.
    if (before.fb && differs_in_more_than_address(before, after))
        crtc_state->mode_changed = true;
    return {};
}

// On a full mode set this repeats the address that lcdif_start_scanout has just written; on a
// plain flip it is the one scanout register change before the flush.
void lcdif_plane_primary_atomic_update(drm_plane& plane, drm_atomic_state& state)
{
    const lcdif_drm_private& lcdif = lcdif_of(*plane.dev);
    if (lcdif.is_clocked())
        lcdif_set_address(lcdif, *drm_atomic_get_new_plane_state(state, plane));
}

constexpr drm_plane_funcs lcdif_plane_funcs = atomic_plane_funcs(lcdif_format_mod_supported);

constexpr drm_plane_helper_funcs lcdif_plane_primary_helper_funcs{
    .atomic_check = lcdif_plane_atomic_check,
    .atomic_update = lcdif_plane_primary_atomic_update,
};

// The cast holds because the reset and duplicate hooks below allocate each CRTC state as an
// lcdif_crtc_state. The CRTC has to be part of the commit.
lcdif_crtc_state& new_state_of(const drm_crtc& crtc, const drm_atomic_state& state)
{
    return static_cast<lcdif_crtc_state&>(*drm_atomic_get_new_crtc_state(state, crtc));
}

// Without a bridge state the format counts as fixed, which is warned about and replaced by RGB888.
// A format of 0 gets the same replacement without the warning.
drm_bus_cfg wanted_by_first_bridge(const drm_encoder& encoder, const drm_atomic_state& state)
{
    const drm_bridge& bridge = *encoder.first_bridge;
    const drm_bridge_state* bridge_state = drm_atomic_get_new_bridge_state(state, bridge);
    drm_bus_cfg bus = bridge_state ? bridge_state->input_bus_cfg : drm_bus_cfg{MEDIA_BUS_FMT_FIXED};

    if (bus.format == MEDIA_BUS_FMT_FIXED)
        dev_warn(*encoder.dev->dev,
                 "[ENCODER:%d:%s]'s bridge does not provide bus format, assuming MEDIA_BUS_FMT_RGB888_1X24.\n"
                 "Please fix bridge driver by handling atomic_get_input_bus_fmts.\n",
                 static_cast<int>(encoder.id), encoder.name);
    if (bus.format == MEDIA_BUS_FMT_FIXED || bus.format == 0)
        bus.format = MEDIA_BUS_FMT_RGB888_1X24;
    // Flags from the bridge's own timings take precedence over those in its state.
    if (bridge.timings)
        bus.flags = bridge.timings->input_bus_flags;
    return bus;
}

/// All outputs hang on one bus, so they have to agree about it.
Result<> choose_bus(const drm_device& drm, const drm_atomic_state& state, lcdif_crtc_state& crtc_state)
{
    // Connectors outside the commit are skipped. A plain flip normally brings none, and the CRTC
    // state then keeps the format and flags that were copied from the state before it.
    bool chosen = false;
    for (const drm_connector* connector : drm_connectors(drm)) {
        const drm_connector_state* connector_state = drm_atomic_get_new_connector_state(state, *connector);
        if (!connector_state || !connector_state->crtc || !connector_state->best_encoder->first_bridge)
            continue;

        const drm_bus_cfg bus = wanted_by_first_bridge(*connector_state->best_encoder, state);
        // The exchange returns the old value, so the first connector sets the bus and later ones
        // are compared with it. One bridge asking for RGB888 and another for UYVY8 fail the check.
        if (!std::exchange(chosen, true)) {
            crtc_state.bus_format = bus.format;
            crtc_state.bus_flags = bus.flags;
        } else if (bus.format != crtc_state.bus_format) {
            dev_dbg(*drm.dev, "inconsistent bus format\n");
            return Error::einval;
        } else if (bus.flags != crtc_state.bus_flags) {
            dev_dbg(*drm.dev, "inconsistent bus flags\n");
            return Error::einval;
        }
    }
    return {};
}

// An enabled CRTC needs its primary plane, since starting the scanout reads that plane's
// framebuffer.
Result<> lcdif_crtc_atomic_check(drm_crtc& crtc, drm_atomic_state& state)
{
    lcdif_crtc_state& crtc_state = new_state_of(crtc, state);
    if (crtc_state.enable && !(crtc_state.plane_mask & crtc.primary->mask()))
        return Error::einval;
    // Puts the plane's state into the commit even when the request names just the CRTC;
    // lcdif_crtc_atomic_enable looks it up there without testing for null.
    TRY(drm_atomic_add_affected_planes(state, crtc));
    return choose_bus(*crtc.dev, state, crtc_state);
}

// Comes after the plane's update, so the load it requests covers the address just written.
void lcdif_crtc_atomic_flush(drm_crtc& crtc, drm_atomic_state&)
{
    // A CRTC whose clocks failed gets no vblanks, and its flips complete at once.
    lcdif_of(*crtc.dev).event.take_and_flush(crtc, HeldFlipEvent::WithoutVblank::quiet);
}

void lcdif_crtc_atomic_enable(drm_crtc& crtc, drm_atomic_state& state)
{
    const lcdif_drm_private& lcdif = lcdif_of(*crtc.dev);
    device& dev = *crtc.dev->dev;
    const lcdif_crtc_state& crtc_state = new_state_of(crtc, state);
    const drm_display_mode& mode = crtc_state.adjusted_mode;

    // The rate is set before the resume starts the pixel clock, so the clock comes up at the
    // mode's rate.
    std::ignore = clk_set_rate(lcdif.pix.handle, mode.clock_hz());
    // The result can be ignored: the usage count is raised even if the resume fails, which matches
    // the unconditional put in lcdif_crtc_atomic_disable, and is_clocked() tells whether the
    // clocks run.
    std::ignore = pm_runtime_get_sync(dev);
    if (!lcdif.is_clocked())
        return drm_err(*crtc.dev, "Failed to start the clocks\n");

    dev_dbg(dev, "Pixel clock: %dkHz (actual: %dkHz)\n", mode.clock,
            static_cast<int>(clk_get_rate(lcdif.pix.handle) / 1000));
    dev_dbg(dev, "Bridge bus_flags: 0x%08X\n", crtc_state.bus_flags);
    dev_dbg(dev, "Mode flags: 0x%08X\n", mode.flags);

    lcdif_start_scanout(lcdif, crtc_state, *drm_atomic_get_new_plane_state(state, *crtc.primary));
    // Vblanks are allowed once the display is running and can produce them.
    drm_crtc_vblank_on(crtc);
}

// Vblanks are turned off before the scanout stops, and the usage reference is dropped last because
// stopping still needs the clocks.
void lcdif_crtc_atomic_disable(drm_crtc& crtc, drm_atomic_state&)
{
    lcdif_drm_private& lcdif = lcdif_of(*crtc.dev);
    drm_crtc_vblank_off(crtc);
    // No vblank will come for a flip that is still waiting. Sent once no vblank is counted, it tells of the
    // last one that was, as the turning off's own event does.
    lcdif.event.send_now(crtc);
    if (lcdif.is_clocked())
        lcdif_stop_scanout(lcdif);
    // A CRTC that stays off gets no flush from this driver's commit tail, so the event of the
    // commit itself is sent from here.
    drm_crtc_send_state_event(crtc);
    pm_runtime_put_sync(*crtc.dev->dev);
}

void lcdif_crtc_atomic_destroy_state(drm_crtc&, drm_crtc_state* state)
{
    kdelete(static_cast<lcdif_crtc_state*>(state));
}

// Replaces the state with a fresh one whose bus format and flags are 0. If the allocation fails,
// the state is left null.
void lcdif_crtc_reset(drm_crtc& crtc)
{
    if (crtc.state)
        lcdif_crtc_atomic_destroy_state(crtc, crtc.state);
    crtc.state = make_box<lcdif_crtc_state>().value_or({}).release();
    if (crtc.state)
        crtc.state->crtc = &crtc;
}

// Copies the whole derived state, so the bus choice carries over to commits that do not make it
// again. Returns null when there is no state or no memory.
drm_crtc_state* lcdif_crtc_atomic_duplicate_state(drm_crtc& crtc)
{
    if (warn_on(!crtc.state))
        return nullptr;
    Box<lcdif_crtc_state> copy =
        make_box<lcdif_crtc_state>(static_cast<lcdif_crtc_state&>(*crtc.state)).value_or({});
    if (copy)
        drm_crtc_state_copy_current(crtc, *copy);
    return copy.release();
}

Result<> lcdif_crtc_enable_vblank(drm_crtc& crtc)
{
    const Mmio regs = lcdif_of(*crtc.dev).regs;
    // The status bit is set at every vblank, enabled or not, and a stale one would end a flip early.
    regs.write(interrupt::status, interrupt::vblank(1));
    // Writes the whole register, which leaves the vblank as the one enabled source.
    regs.write(interrupt::enable, interrupt::vblank(1));
    return {};
}

// The source is masked before its status is cleared, so a vblank that falls between the two writes
// leaves nothing behind.
void lcdif_crtc_disable_vblank(drm_crtc& crtc)
{
    const Mmio regs = lcdif_of(*crtc.dev).regs;
    regs.write(interrupt::enable, 0);
    regs.write(interrupt::status, interrupt::vblank(1));
}

constexpr drm_crtc_funcs lcdif_crtc_funcs{
    .reset = lcdif_crtc_reset,
    .destroy = drm_crtc_cleanup,
    .set_config = drm_atomic_helper_set_config,
    .page_flip = drm_atomic_helper_page_flip,
    .atomic_duplicate_state = lcdif_crtc_atomic_duplicate_state,
    .atomic_destroy_state = lcdif_crtc_atomic_destroy_state,
    .enable_vblank = lcdif_crtc_enable_vblank,
    .disable_vblank = lcdif_crtc_disable_vblank,
};

constexpr drm_crtc_helper_funcs lcdif_crtc_helper_funcs{
    .atomic_check = lcdif_crtc_atomic_check,
    .atomic_flush = lcdif_crtc_atomic_flush,
    .atomic_enable = lcdif_crtc_atomic_enable,
    .atomic_disable = lcdif_crtc_atomic_disable,
};

// Encoding and range index the YUV to RGB table in lcdif_scanout.cpp, so a value added here needs
// its coefficients there.
constexpr ColorProperties color_properties{
    .encodings = set_of(ColorEncoding::bt601, ColorEncoding::bt709, ColorEncoding::bt2020),
    .ranges = set_of(ColorRange::limited, ColorRange::full),
    .default_encoding = ColorEncoding::bt601,
    .default_range = ColorRange::limited,
};

} // namespace

// Changes just the load bit and leaves the layer's format and on bit alone. The controller clears
// the bit once it has latched the registers.
void lcdif_request_load(drm_crtc& crtc)
{
    const lcdif_drm_private& lcdif = lcdif_of(*crtc.dev);
    if (lcdif.is_clocked())
        lcdif.regs.update(layer::reg, layer::shadow_load(1));
}

// Has no clock check of its own, unlike the request above, so it is meant for times when the
// clocks run.
bool lcdif_load_pending(drm_crtc& crtc)
{
    return lcdif_of(*crtc.dev).regs.read_field(layer::reg, layer::shadow_load) != 0;
}

// The plane is created first because the CRTC takes it as its primary. It names its CRTC by bit 0,
// the index that the one CRTC gets afterwards.
Result<> lcdif_kms_init(lcdif_drm_private& lcdif)
{
    drm_device& drm = *lcdif.drm;
    lcdif.primary.helper_private = &lcdif_plane_primary_helper_funcs;
    TRY(drm_universal_plane_init(drm, lcdif.primary, bit(0), lcdif_plane_funcs, lcdif_primary_plane_formats,
                                 lcdif_modifiers, PlaneType::primary));
    TRY(drm_plane_create_color_properties(lcdif.primary, color_properties));

    lcdif.crtc.helper_private = &lcdif_crtc_helper_funcs;
    return drm_crtc_init_with_planes(drm, lcdif.crtc, &lcdif.primary, nullptr, lcdif_crtc_funcs);
}

} // namespace vestrel::kernel::lcdif
