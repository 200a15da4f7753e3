// The page-flip event of a CRTC that completes its commits in its own vblank interrupt.
#pragma once

#include <concepts>

#include "platform/include/drm/crtc.h"
#include "platform/include/lock.h"

namespace vestrel::kernel {

/// Held from the commit that takes it, due once the flush has committed the frame, and sent once. A frame
/// that starts while the planes are being updated still shows the old picture, so only a vblank handler
/// that finds the event due as it begins may send it; a client told sooner would draw into the buffer
/// being scanned out. Every call takes the event lock itself.
class HeldFlipEvent {
public:
    /// What the vblank handler found due as it began.
    struct Due {
        u64 hold = 0;
    };

    /// Whether a commit whose event gets no vblank reference is out of the ordinary.
    enum class WithoutVblank : bool { warn, quiet };

    /// At atomic begin, or at the flush for a CRTC that takes the event there: takes the event, if any,
    /// out of the CRTC's state, with a vblank reference that keeps the interrupt coming for it. One still
    /// held has missed its vblank, and is sent rather than lost.
    void take(drm_crtc&, WithoutVblank = WithoutVblank::warn);
    /// At the end of atomic flush, once the frame is committed, for hardware that a vblank handler
    /// beginning later still reaches in time. Without a vblank reference no interrupt is sure to come, so
    /// the event is sent now.
    void flushed(drm_crtc& crtc)
    {
        flushed(crtc, [] { return false; });
    }
    /// The same for hardware that takes a committed frame only at the start of the next one.
    /// `frame_begun`, asked under the event lock and only while an event is held, tells whether a frame has
    /// begun whose handler has not yet acknowledged it in due(): that frame shows the old picture, so its
    /// handler must not send the event, and the next one does.
    template <std::predicate Begun>
    void flushed(drm_crtc& crtc, Begun frame_begun)
    {
        const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
        // Without an event the flush has nothing to decide, and reads no register for it.
        mark_flushed(crtc, event_ && frame_begun() ? Wait::a_frame : Wait::none);
    }
    /// First in the vblank handler, before it looks at or applies the frame: a flush that comes later is
    /// too late for this vblank.
    Due due(drm_crtc& crtc)
    {
        return due(crtc, [] {});
    }
    /// The same, acknowledging the frame's interrupt under the event lock, so that a flush finds the
    /// frame either begun and unacknowledged or acknowledged and counted here, never in between.
    template <std::invocable Acknowledge>
    Due due(drm_crtc& crtc, Acknowledge acknowledge)
    {
        const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
        acknowledge();
        return mark_begun();
    }
    /// Later in the same handler: sends the event that was due, unless it has gone since.
    void send_due(drm_crtc&, Due);
    /// Where no vblank will come for it, as when the CRTC stops: sends it, due or not.
    void send_now(drm_crtc&);

private:
    enum class Wait : bool { none, a_frame };

    /// These need the event lock.
    void mark_flushed(drm_crtc&, Wait);
    Due mark_begun();
    void send(drm_crtc&);

    drm_pending_vblank_event* event_ = nullptr;
    /// Counts the events taken, so that an answer of due() belongs to one of them.
    u64 holds_ = 0;
    bool due_ = false;
    /// Flushed while a frame had begun that still shows the old picture: its handler passes the event by.
    Wait wait_ = Wait::none;
    bool holds_vblank_ = false;
};

} // namespace vestrel::kernel
