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
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    // Without an event the flush has nothing to decide, and reads no register for it.
    if (!event_)
        return;
    due_ = true;
    wait_ = frame_status_.begun_ && frame_status_.begun_(crtc) ? Wait::a_frame : Wait::none;
    if (!holds_vblank_)
        send(crtc);
}

HeldFlipEvent::Due HeldFlipEvent::due(drm_crtc& crtc)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    if (frame_status_.acknowledge_)
        frame_status_.acknowledge_(crtc);
    if (!event_ || !due_)
        return {};
    // The handler of the frame that was under way at the flush.
    if (std::exchange(wait_, Wait::none) == Wait::a_frame)
        return {};
    return {holds_};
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
