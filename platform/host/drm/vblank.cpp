// Vertical blanking: the counted interrupt, and the events that tell a commit's end.
#include "base/scope_guard.h"
#include "platform/host/drm/core.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

namespace {

constexpr host::Duration patience = std::chrono::seconds{1};

/// Null for a CRTC that has been cleaned up, or whose device does without vblanks.
VblankState* vblank_of(const drm_crtc& crtc)
{
    if (!crtc.dev || crtc.index >= crtc.dev->core->vblanks.size())
        return nullptr;
    return &crtc.dev->core->vblanks[crtc.index];
}

/// With the vblank lock held.
Result<> update_interrupt(drm_crtc& crtc, VblankState& vblank)
{
    // The interrupt runs exactly while vblanks are on and somebody holds a reference; either one
    // alone is not enough.
    const bool wanted = vblank.on && vblank.references > 0;
    if (wanted && !vblank.interrupt_on)
        TRY(crtc.funcs->enable_vblank(crtc));
    if (!wanted && vblank.interrupt_on)
        crtc.funcs->disable_vblank(crtc);
    // Not reached when enable_vblank fails, so the flag does not claim an interrupt that the
    // driver refused, and a later call tries again.
    vblank.interrupt_on = wanted;
    return {};
}

void check_event_lock(const drm_crtc& crtc)
{
    // A CRTC without a device has no event lock to hold and is let through.
    if (crtc.dev && crtc.dev->event_lock.owner != &host::current_task())
        host::violation("an event of %s was handled without the event lock", crtc.name);
}

// Needs the event lock held and the vblank lock free, because drm_crtc_vblank_put takes the
// latter. Each armed event has a vblank reference behind it, which is dropped here once the event
// is sent; dropping the last one turns the interrupt off.
void send_armed_events(drm_crtc& crtc, VblankState& vblank)
{
    for (drm_pending_vblank_event* event : std::exchange(vblank.armed, {})) {
        drm_crtc_send_vblank_event(crtc, *event);
        drm_crtc_vblank_put(crtc);
    }
}

bool is_pending(const drm_pending_vblank_event& event)
{
    return !event.sent && !event.abandoned;
}

bool concerns(const drm_pending_vblank_event& event, u32 crtcs)
{
    // `crtcs` is a mask with one bit for each index, so 5 stands for CRTCs 0 and 2. The comparison
    // keeps an index that has no bit in it out of the shift.
    return event.crtc_index < 32 && (crtcs & bit(event.crtc_index));
}

} // namespace

Result<> drm_vblank_init(drm_device& drm, u32 num_crtcs)
{
    TRY(host::fault_point("drm_vblank_init", Error::enomem));
    drm.core->vblanks.resize(num_crtcs);
    return {};
}

void drm_crtc_vblank_on(drm_crtc& crtc)
{
    VblankState* vblank = vblank_of(crtc);
    if (warn_on(!vblank))
        return;
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->core->vblank_lock);
    vblank->on = true;
    // References survive drm_crtc_vblank_off, so there may be holders already and the interrupt
    // may have to start right here.
    warn_on(!update_interrupt(crtc, *vblank));
}

void drm_crtc_vblank_off(drm_crtc& crtc)
{
    VblankState* vblank = vblank_of(crtc);
    if (warn_on(!vblank))
        return;
    // The event lock is the outer one and the vblank lock the inner one, here as in
    // drm_crtc_arm_state_event and drm_crtc_handle_vblank. Taking them the other way round could
    // deadlock.
    const IrqSpinGuard events = spin_lock_irqsave(crtc.dev->event_lock);
    {
        const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->core->vblank_lock);
        vblank->on = false;
        // With `on` cleared this can only disable the interrupt, which has no failure to report.
        std::ignore = update_interrupt(crtc, *vblank);
    }
    // No further vblank will come to send these events, and a commit waiting for one would time
    // out. It happens outside the inner block because the vblank lock must be free.
    send_armed_events(crtc, *vblank);
}

Result<> drm_crtc_vblank_get(drm_crtc& crtc)
{
    VblankState* vblank = vblank_of(crtc);
    if (!vblank)
        return Error::einval;
    TRY(host::unnumbered_fault_point("drm_crtc_vblank_get", Error::einval, crtc.name));

    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->core->vblank_lock);
    // No reference is to be had while vblanks are off. Callers use this failure to learn that no
    // vblank will come.
    if (!vblank->on)
        return Error::einval;
    ++vblank->references;
    const Result<> enabled = update_interrupt(crtc, *vblank);
    // Taken back if the interrupt could not be enabled, so a failed call leaves nothing to put.
    if (!enabled)
        --vblank->references;
    return enabled;
}

void drm_crtc_vblank_put(drm_crtc& crtc)
{
    VblankState* vblank = vblank_of(crtc);
    if (!vblank)
        return;
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->core->vblank_lock);
    if (vblank->references == 0)
        return host::violation("a vblank reference of %s was dropped that nobody held", crtc.name);
    --vblank->references;
    std::ignore = update_interrupt(crtc, *vblank);
}

void drm_crtc_handle_vblank(drm_crtc& crtc)
{
    VblankState* vblank = vblank_of(crtc);
    if (!vblank)
        return;
    if (const auto step = crtc.dev->core->in_vblank_handler)
        step();
    const IrqSpinGuard events = spin_lock_irqsave(crtc.dev->event_lock);
    // An interrupt that arrives after drm_crtc_vblank_off is not counted; the armed events have
    // been sent by then.
    if (!vblank->on)
        return;
    // Count and time are brought up to date before the events go out, because their stamps are
    // copied from here.
    ++vblank->count;
    vblank->time = host::now();
    send_armed_events(crtc, *vblank);
}

// The caller must hold a vblank reference for the event, as send_armed_events drops one for each
// event it sends.
void drm_crtc_arm_vblank_event(drm_crtc& crtc, drm_pending_vblank_event& event)
{
    check_event_lock(crtc);
    VblankState* vblank = vblank_of(crtc);
    if (!warn_on(!vblank))
        vblank->armed.push_back(&event);
}

void drm_crtc_send_vblank_event(drm_crtc& crtc, drm_pending_vblank_event& event)
{
    check_event_lock(crtc);
    if (std::exchange(event.sent, true))
        host::violation("the event of a commit on %s was sent twice", crtc.name);
    // A client paces its drawing by these, so a handler that sends before it counts tells of the frame
    // before.
    if (const VblankState* vblank = vblank_of(crtc))
        event.stamp = {vblank->count, vblank->time};
}

void drm_crtc_arm_state_event(drm_crtc& crtc)
{
    // Taking the event out of the state makes sure that it is handled once, even if the driver
    // calls this or drm_crtc_send_state_event again.
    drm_pending_vblank_event* event = std::exchange(crtc.state->event, nullptr);
    if (!event)
        return;
    const IrqSpinGuard events = spin_lock_irqsave(crtc.dev->event_lock);
    // The reference taken here stays with the armed event until the next vblank sends it. If
    // vblanks are off or missing, the event is sent at once, so that the commit still comes to an
    // end.
    if (drm_crtc_vblank_get(crtc))
        drm_crtc_arm_vblank_event(crtc, *event);
    else
        drm_crtc_send_vblank_event(crtc, *event);
}

void drm_crtc_send_state_event(drm_crtc& crtc)
{
    const IrqSpinGuard events = spin_lock_irqsave(crtc.dev->event_lock);
    if (drm_pending_vblank_event* event = std::exchange(crtc.state->event, nullptr))
        drm_crtc_send_vblank_event(crtc, *event);
}

bool host::has_pending_events(const drm_device& drm, u32 crtcs)
{
    return std::ranges::any_of(drm.core->events, [crtcs](const drm_pending_vblank_event& event) {
        return is_pending(event) && concerns(event, crtcs);
    });
}

// Waits for the events of the given CRTCs, for at most a second in all. Those still pending then
// are logged and marked as abandoned, so that no later wait stops for them again.
Result<> host::wait_for_events(drm_device& drm, u32 crtcs)
{
    drm_device_private& core = *drm.core;
    const bool all_sent = sleep_until([&] { return !has_pending_events(drm, crtcs); }, patience);
    for (drm_pending_vblank_event& event : core.events) {
        if (!is_pending(event) || !concerns(event, crtcs))
            continue;
        drm_err(drm, "[CRTC %u] flip_done timed out\n", event.crtc_index);
        event.abandoned = true;
    }
    // A framebuffer may still be read by a CRTC outside those, whose flip is under way.
    std::erase_if(core.retiring,
                  [&](const auto& retiring) { return !has_pending_events(drm, retiring.crtcs); });
    return all_sent ? Error::none : Error::etimedout;
}

Result<> host::wait_for_vblanks(drm_crtc& crtc, u64 count)
{
    TRY(drm_crtc_vblank_get(crtc));
    // The reference keeps the interrupt running for the whole wait and is dropped on every way
    // out, the timeout included.
    const ScopeGuard put{[&] { drm_crtc_vblank_put(crtc); }};

    const VblankState& vblank = *vblank_of(crtc);
    // Waits for one vblank at a time, so the second of patience applies to each and not to the
    // sum. From a count of 100, waiting for 3 ends at 103; waiting for 0 returns at once.
    for (const u64 goal = vblank.count + count; vblank.count < goal;) {
        if (!sleep_until([&, seen = vblank.count] { return vblank.count != seen; }, patience))
            return Error::etimedout;
    }
    return {};
}

void host::check_vblanks_released(const drm_device& drm)
{
    if (has_pending_events(drm))
        violation("the event of a commit on %s was never sent", dev_name(*drm.dev));
    // A driver that keeps an event of its own may still hold the reference for it when the event times out.
    for (u32 index = 0; index < drm.core->vblanks.size(); ++index) {
        // One reference is excused for each abandoned event that was still not sent. With two
        // references and one such event, one is reported.
        const int excused = static_cast<int>(std::ranges::count_if(drm.core->events, [&](const auto& event) {
            return event.crtc_index == index && event.abandoned && !event.sent;
        }));
        if (const int references = drm.core->vblanks[index].references; references > excused)
            violation("%d vblank references of %s were never dropped", references - excused,
                      dev_name(*drm.dev));
    }
}

} // namespace vestrel::kernel
