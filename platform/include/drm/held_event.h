// The page-flip event of a CRTC that completes its commits in its own vblank interrupt.
#pragma once

#include "platform/include/drm/crtc.h"

namespace vestrel::kernel {

/// Held from atomic begin, due once the flush has committed the frame, and sent once. A frame that starts
/// while the planes are being updated still shows the old picture, so only a vblank that finds the event
/// due may send it; a client told sooner would draw into the buffer being scanned out. Every call takes
/// the event lock itself.
class HeldFlipEvent {
public:
    /// What the vblank handler found due as it began.
    struct Due {
        u64 hold = 0;
    };

    /// At atomic begin: takes the event, if any, out of the CRTC's state, with a vblank reference that keeps
    /// the interrupt coming for it. One still held has missed its vblank, and is sent rather than lost.
    void take(drm_crtc&);
    /// At the end of atomic flush, once the frame is committed. Without a vblank reference no interrupt is
    /// sure to come, so the event is sent now.
    void flushed(drm_crtc&);
    /// First in the vblank handler, before it looks at or applies the frame: a flush that comes later is
    /// too late for this vblank.
    Due due(drm_crtc&) const;
    /// Later in the same handler: sends the event that was due, unless it has gone since.
    void send_due(drm_crtc&, Due);
    /// Where no vblank will come for it, as when the CRTC stops: sends it, due or not.
    void send_now(drm_crtc&);

private:
    /// Needs the event lock.
    void send(drm_crtc&);

    drm_pending_vblank_event* event_ = nullptr;
    /// Counts the events taken, so that an answer of due() belongs to one of them.
    u64 holds_ = 0;
    bool due_ = false;
    bool holds_vblank_ = false;
};

} // namespace vestrel::kernel
