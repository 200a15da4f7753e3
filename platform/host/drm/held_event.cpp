// The event that a CRTC holds from its commit until a vblank after its flush.
#include "platform/include/drm/held_event.h"

#include <utility>

#include "platform/include/lock.h"
#include "platform/include/log.h"

namespace vestrel::kernel {

void HeldFlipEvent::take(drm_crtc& crtc, WithoutVblank without)
{
    if (!crtc.state->event)
        return;
    const bool holds_vblank = static_cast<bool>(drm_crtc_vblank_get(crtc));
    warn_on(!holds_vblank && without == WithoutVblank::warn);

    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    send(crtc);
    event_ = std::exchange(crtc.state->event, nullptr);
    holds_vblank_ = holds_vblank;
    due_ = false;
    wait_ = Wait::none;
    ++holds_;
}

void HeldFlipEvent::flushed(drm_crtc& crtc)
{
    request_load(crtc);
    mark_flushed(crtc);
}

void HeldFlipEvent::take_and_flush(drm_crtc& crtc, WithoutVblank without)
{
    request_load(crtc);
    take(crtc, without);
    mark_flushed(crtc);
}

void HeldFlipEvent::request_load(drm_crtc& crtc)
{
    if (frame_status_.request_load_)
        frame_status_.request_load_(crtc);
}

void HeldFlipEvent::mark_flushed(drm_crtc& crtc)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    // Without an event the flush has nothing to decide, and reads no register for it.
    if (!event_)
        return;
    due_ = true;
    wait_ = frame_status_.frame_begun_ && frame_status_.frame_begun_(crtc) ? Wait::a_frame : Wait::none;
    if (!holds_vblank_)
        send(crtc);
}

HeldFlipEvent::Due HeldFlipEvent::due(drm_crtc& crtc)
{
    Due due{.hold = due_hold(crtc)};
    // Read after the look at the event, and outside the lock: a flush that asks for the load after that
    // look is not yet taken, however the load reads. A load asked for just too late for this frame is
    // still pending, and so is its flip.
    if (frame_status_.load_pending_)
        due.frame_taken = !frame_status_.load_pending_(crtc);
    return due;
}

u64 HeldFlipEvent::due_hold(drm_crtc& crtc)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    if (frame_status_.acknowledge_frame_)
        frame_status_.acknowledge_frame_(crtc);
    if (!event_ || !due_)
        return 0;
    // The handler of the frame that was under way at the flush.
    if (std::exchange(wait_, Wait::none) == Wait::a_frame)
        return 0;
    return holds_;
}

void HeldFlipEvent::send_due(drm_crtc& crtc, Due due)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    if (event_ && due_ && due.hold == holds_)
        send(crtc);
}

void HeldFlipEvent::send_now(drm_crtc& crtc)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    send(crtc);
}

void HeldFlipEvent::send(drm_crtc& crtc)
{
    if (!event_)
        return;
    drm_crtc_send_vblank_event(crtc, *std::exchange(event_, nullptr));
    if (std::exchange(holds_vblank_, false))
        drm_crtc_vblank_put(crtc);
    due_ = false;
}

} // namespace vestrel::kernel
