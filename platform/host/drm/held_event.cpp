// The event that a CRTC holds from atomic begin until a vblank after its flush.
#include "platform/include/drm/held_event.h"

#include <utility>

#include "platform/include/log.h"

namespace vestrel::kernel {

void HeldFlipEvent::take(drm_crtc& crtc)
{
    if (!crtc.state->event)
        return;
    const bool holds_vblank = !warn_on(!drm_crtc_vblank_get(crtc));

    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    send(crtc);
    event_ = std::exchange(crtc.state->event, nullptr);
    holds_vblank_ = holds_vblank;
    due_ = false;
    ++holds_;
}

void HeldFlipEvent::flushed(drm_crtc& crtc)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    if (!event_)
        return;
    due_ = true;
    if (!holds_vblank_)
        send(crtc);
}

HeldFlipEvent::Due HeldFlipEvent::due(drm_crtc& crtc) const
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    return {event_ && due_ ? holds_ : 0};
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
