// Carrying out an update that has been checked, and the updates of shutdown and system sleep.
#include "platform/host/drm/atomic_state.h"

namespace vestrel::kernel {

namespace {

// Calls one step on each bridge in the order given, passing over those that do not implement it.
// The callers choose the order, which differs from step to step.
void run_step(const std::vector<drm_bridge*>& bridges, drm_bridge_funcs::Step drm_bridge_funcs::* slot,
              drm_atomic_state& state)
{
    for (drm_bridge* bridge : bridges) {
        if (const auto step = bridge->funcs->*slot)
            step(*bridge, state);
    }
}

// Takes its argument by value, so the caller's order is left as it was.
std::vector<drm_bridge*> reversed(std::vector<drm_bridge*> bridges)
{
    std::ranges::reverse(bridges);
    return bridges;
}

/// From the sink inwards, except that a bridge which needs the one before it waits for that.
std::vector<drm_bridge*> pre_enable_order(const drm_encoder& encoder)
{
    std::vector<drm_bridge*> order;
    size_t position = 0;
    for (drm_bridge* bridge : host::chain_of(encoder)) {
        // For a chain A, B, C without the flag, each goes to the front, giving C, B, A. If only C
        // has it, C is placed one behind B: B, C, A. With the flag on B and C the order is A, B,
        // C. The first bridge has none before it, so its flag has no effect.
        position = bridge->pre_enable_prev_first && !order.empty() ? position + 1 : 0;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), bridge);
    }
    return order;
}

void disable_encoder(drm_encoder& encoder, drm_atomic_state& state)
{
    const drm_encoder_helper_funcs* helpers = encoder.helper_private;
    // The mirror image of `enable_encoder`: bridges from the sink inwards, then the encoder, then
    // the post-disable steps in the reverse of the pre-enable order.
    run_step(reversed(host::chain_of(encoder)), &drm_bridge_funcs::atomic_disable, state);
    // The atomic callback wins if a driver has both. An encoder without helpers is legal, and then
    // only its bridges are run.
    if (helpers && helpers->atomic_disable)
        helpers->atomic_disable(encoder, state);
    else if (helpers && helpers->disable)
        helpers->disable(encoder);
    run_step(reversed(pre_enable_order(encoder)), &drm_bridge_funcs::atomic_post_disable, state);
}

void enable_encoder(drm_encoder& encoder, drm_atomic_state& state)
{
    const drm_encoder_helper_funcs* helpers = encoder.helper_private;
    run_step(pre_enable_order(encoder), &drm_bridge_funcs::atomic_pre_enable, state);
    if (helpers && helpers->atomic_enable)
        helpers->atomic_enable(encoder, state);
    else if (helpers && helpers->enable)
        helpers->enable(encoder);
    run_step(host::chain_of(encoder), &drm_bridge_funcs::atomic_enable, state);
}

void set_encoder_mode(drm_encoder& encoder, const drm_crtc_state& crtc_state)
{
    if (encoder.helper_private && encoder.helper_private->mode_set)
        encoder.helper_private->mode_set(encoder, crtc_state.mode, crtc_state.adjusted_mode);
    for (drm_bridge* bridge : host::chain_of(encoder)) {
        if (bridge->funcs->mode_set)
            bridge->funcs->mode_set(*bridge, crtc_state.mode, crtc_state.adjusted_mode);
    }
}

// Meant for use after the swap, when `crtc->state` is the new state and the old one has to come
// from the update. A CRTC that is active before and after a mode set both stops and starts.
bool stops(const drm_atomic_state& state, const drm_crtc* crtc)
{
    return crtc && crtc->state->needs_modeset() && state.find(*crtc)->old_state->active;
}

bool starts(const drm_crtc* crtc)
{
    return crtc && crtc->state->needs_modeset() && crtc->state->active;
}

void commit_disables(drm_atomic_state& state)
{
    for (const auto& [connector, before, after] : state.connectors()) {
        // Uses the old CRTC and the old encoder, because a connector that moves must be shut down
        // along the path it was lit through. Encoders stop before the CRTCs that feed them.
        if (stops(state, before->crtc))
            disable_encoder(*before->best_encoder, state);
    }
    if (const auto step = state.dev.core->before_crtc_disables)
        step();
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (stops(state, crtc) && crtc->helper_private->atomic_disable)
            crtc->helper_private->atomic_disable(*crtc, state);
    }
}

void update_routing(const drm_atomic_state& state)
{
    // Clearing is a pass of its own. If an encoder went from one connector to another, a single
    // loop could set its new CRTC for the second and then clear it again for the first.
    for (const auto& [connector, before, after] : state.connectors()) {
        if (before->best_encoder)
            before->best_encoder->crtc = nullptr;
    }
    for (const auto& [connector, before, after] : state.connectors()) {
        connector->encoder = after->best_encoder;
        if (after->best_encoder)
            after->best_encoder->crtc = after->crtc;
    }
}

void commit_mode_sets(const drm_atomic_state& state)
{
    // Modes are set while the CRTCs concerned are still off: `commit_disables` has run and
    // `commit_enables` has not.
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (starts(crtc) && crtc->helper_private->mode_set_nofb)
            crtc->helper_private->mode_set_nofb(*crtc);
    }
    for (const auto& [connector, before, after] : state.connectors()) {
        if (starts(after->crtc))
            set_encoder_mode(*after->best_encoder, *after->crtc->state);
    }
}

void commit_enables(drm_atomic_state& state)
{
    // The reverse of the disabling order: CRTCs first, then the encoders and bridges that they
    // feed.
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (starts(crtc) && crtc->helper_private->atomic_enable)
            crtc->helper_private->atomic_enable(*crtc, state);
    }
    for (const auto& [connector, before, after] : state.connectors()) {
        if (starts(after->crtc))
            enable_encoder(*after->best_encoder, state);
    }
}

void commit_planes(drm_atomic_state& state)
{
    if (const auto step = state.dev.core->before_begins)
        step();
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (after->active && crtc->helper_private->atomic_begin)
            crtc->helper_private->atomic_begin(*crtc, state);
    }
    for (const auto& [plane, before, after] : state.planes()) {
        // A plane being turned off has no new CRTC, so the one that it leaves decides whether the
        // hardware is running.
        const drm_crtc* crtc = after->crtc ? after->crtc : before->crtc;
        // Planes on an inactive CRTC get no call at all. They are programmed by a later update
        // that includes them while the CRTC is active.
        if (!crtc || !crtc->state->active)
            continue;
        // A driver without `atomic_disable` is given `atomic_update` for a plane that goes off as
        // well, and must cope with a state that has no CRTC there.
        if (!after->crtc && plane->helper_private->atomic_disable)
            plane->helper_private->atomic_disable(*plane, state);
        else
            plane->helper_private->atomic_update(*plane, state);
    }
    if (const auto step = state.dev.core->before_flush)
        step();
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (after->active && crtc->helper_private->atomic_flush)
            crtc->helper_private->atomic_flush(*crtc, state);
    }
    if (const auto step = state.dev.core->after_flushes)
        step();
}

void hand_out_events(const drm_atomic_state& state)
{
    for (const auto& [crtc, before, after] : state.crtcs()) {
        // A CRTC that is off before and after gets no event, as there is no frame to report. The
        // device's list holds the event, and the state merely points to it until the driver takes
        // it.
        if (before->active || after->active)
            after->event = &state.dev.core->events.emplace_back(drm_pending_vblank_event{crtc->index});
    }
}

void check_events_taken(const drm_atomic_state& state)
{
    for (const auto& [crtc, before, after] : state.crtcs()) {
        // Drivers have to clear the pointer when they take the event over, so one still set here
        // was never picked up. The exchange also keeps the state from carrying it any further.
        if (drm_pending_vblank_event* event = std::exchange(after->event, nullptr)) {
            host::violation("the event of a commit on %s was left in its state, and never sent", crtc->name);
            event->abandoned = true;
        }
    }
}

u32 crtcs_of(const drm_atomic_state& state)
{
    u32 mask = 0;
    for (const auto& change : state.crtcs())
        mask |= change.object->mask();
    return mask;
}

/// A driver may send its event as it stops the CRTC for a mode set, so the new frame is waited for too.
void wait_until_shown(const drm_atomic_state& state)
{
    for (const auto& [crtc, before, after] : state.crtcs()) {
        if (after->active && after->needs_modeset())
            std::ignore = host::wait_for_vblanks(*crtc, 1);
    }
    std::ignore = host::wait_for_events(state.dev, crtcs_of(state));
}

/// An update that brings back what the device shows now.
host::Commit snapshot(drm_device& drm)
{
    host::Commit commit{drm};
    for (drm_crtc* crtc : drm.core->crtcs) {
        if (!crtc->state || !crtc->state->enable)
            continue;
        // The state is copied into the closure, since the CRTC will have a different one by the
        // time the edit is applied on resume.
        commit.edit(*crtc, [saved = *crtc->state](drm_crtc_state& state) {
            state.enable = true;
            state.active = saved.active;
            state.mode = saved.mode;
        });
    }
    for (drm_connector* connector : drm.core->connectors) {
        if (drm_crtc* crtc = connector->state ? connector->state->crtc : nullptr)
            commit.edit(*connector, [crtc](drm_connector_state& state) { state.crtc = crtc; });
    }
    for (drm_plane* plane : drm.core->planes) {
        // Relies on the rule from the atomic check that a plane with a CRTC also has a
        // framebuffer.
        if (const drm_plane_state* state = plane->state; state && state->crtc) {
            const Placement placement = host::requested_placement(*state);
            commit.show(*plane, *state->crtc, *state->fb, placement.dst, placement.src);
        }
    }
    return commit;
}

host::Commit everything_off(drm_device& drm)
{
    host::Commit commit{drm};
    for (drm_crtc* crtc : drm.core->crtcs) {
        // A disabled CRTC with planes still attached is included too, so that those planes are let
        // go.
        if (crtc->state && (crtc->state->enable || crtc->state->plane_mask))
            commit.turn_off(*crtc);
    }
    return commit;
}

} // namespace

void drm_atomic_helper_commit_tail_rpm(drm_atomic_state& state)
{
    // Disabling needs the old encoder links, so the routing changes only after it. Planes come
    // last, when every CRTC that is to be active has been enabled.
    commit_disables(state);
    update_routing(state);
    commit_mode_sets(state);
    commit_enables(state);
    commit_planes(state);
}

Result<> drm_atomic_helper_commit(drm_device& drm, drm_atomic_state& state, CommitMode mode)
{
    // Commits on other CRTCs go their own way; those on the same ones follow one another.
    const u32 crtcs = crtcs_of(state);
    // A nonblocking caller is turned away before anything has changed, so it can simply try again
    // later. A blocking one waits on the next line instead.
    if (mode == CommitMode::nonblocking && host::has_pending_events(drm, crtcs))
        return Error::ebusy;
    std::ignore = host::wait_for_events(drm, crtcs);

    // Done before the swap: an extra reference to each plane's previous framebuffer is kept with
    // the mask of CRTCs in this commit, so it outlives the old state.
    for (const auto& [plane, before, after] : state.planes())
        drm.core->retiring.push_back({crtcs, drm_framebuffer_get(before->fb)});
    hand_out_events(state);
    // From here on the objects point at their new states, which is what `stops`, `starts` and the
    // plane loop read. Nothing after this returns an error.
    state.swap();
    drm.mode_config.helper_private->atomic_commit_tail(state);
    check_events_taken(state);

    if (mode == CommitMode::blocking)
        wait_until_shown(state);
    return {};
}

void host::switch_off(Commit& commit)
{
    constexpr int attempts = 3;
    // Starting with enomem lets the loop run a first time. Only that error is worth another
    // attempt; any other ends the loop at once, and a final failure is logged but not returned.
    Result<> result = Error::enomem;
    for (int attempt = 0; attempt < attempts && result.error() == Error::enomem; ++attempt)
        result = commit.apply();
    if (!result)
        drm_error("Switching outputs off failed with %d\n", errno_of(result.error()));
}

void drm_atomic_helper_shutdown(drm_device& drm)
{
    const MutexGuard client_still = mutex_lock(drm.core->client_lock);
    // Forgets a saved picture, so that a resume after shutdown finds nothing to restore and fails
    // with einval.
    drm.core->wake_up.reset();
    host::Commit commit = everything_off(drm);
    host::switch_off(commit);
}

Result<> drm_mode_config_helper_suspend(drm_device& drm)
{
    const MutexGuard client_still = mutex_lock(drm.core->client_lock);
    // Must be taken before everything is turned off. It is stored only once that has succeeded, so
    // a failed suspend leaves no saved update and hotplug detection as it was.
    host::Commit wake_up = snapshot(drm);
    TRY(everything_off(drm).apply());
    drm.core->wake_up.emplace(std::move(wake_up));
    for (drm_connector* connector : drm.core->connectors)
        host::set_hpd(*connector, false);
    return {};
}

Result<> drm_mode_config_helper_resume(drm_device& drm)
{
    drm_device_private& core = *drm.core;
    MutexGuard client_still = mutex_lock(core.client_lock);
    if (!core.wake_up)
        return Error::einval;
    const Result<> restored = core.wake_up->apply();
    // Dropped whether or not the restore worked, so each suspend allows one resume.
    core.wake_up.reset();
    // Given up before hotplug handling, so that a client which answers an event by taking this
    // lock is not blocked by this function.
    client_still.reset();

    for (drm_connector* connector : core.connectors)
        host::set_hpd(*connector, core.polling);
    // Cables may have been moved meanwhile.
    drm_helper_hpd_irq_event(drm);
    // A hotplug noted as missed is announced whatever the check above has found.
    if (core.missed_hotplug)
        drm_kms_helper_hotplug_event(drm);
    // A failed restore is reported only now, after hotplug detection is running again.
    return restored;
}

} // namespace vestrel::kernel
