// The page-flip event of a CRTC that completes its commits in its own vblank interrupt, and what the
// CRTC's hardware tells of the frame that may send it.
#pragma once

#include "platform/include/drm/crtc.h"

namespace vestrel::kernel {

/// What a CRTC's hardware tells of the frame that a vblank handler serves, which decides whether that frame
/// can carry a commit flushed before the handler began. A CRTC chooses one, once, as it creates its event;
/// the flush and the handler's due() both follow it, so neither asks the hardware without the other.
class FrameStatus {
public:
    /// Reads whether a frame has begun whose interrupt is not yet acknowledged.
    using Begun = bool(drm_crtc&);
    /// Acknowledges the frame's interrupt.
    using Acknowledge = void(drm_crtc&);

    /// For hardware whose vblank handler knows for itself. Either the handler writes the committed words
    /// into the hardware, in time for the frame that it serves (the Amlogic VPU, whose vsync interrupt
    /// writes the planes' shadow words: amlvpu's CRTC), or the hardware keeps a load that the flush asks for
    /// pending until a frame start has taken it, and the handler reads that after due() (the i.MX LCDIF's
    /// shadow load: nxplcd's CRTC). The flush reads nothing and due() acknowledges nothing.
    static constexpr FrameStatus kept_by_handler() { return {nullptr, nullptr}; }

    /// For hardware that takes a committed frame only at the start of the next one and says no more than
    /// that a frame has begun, in an interrupt status that its handler acknowledges (the Allwinner timing
    /// controller: awtiming's CRTC; the scan-out of the simulated boards' pipeline). Both are called under
    /// the event lock: `begun` at the flush, only while an event is held, and `acknowledge` in due(), so
    /// that a flush finds the frame either begun and unacknowledged or acknowledged and counted, never in
    /// between.
    static constexpr FrameStatus interrupt_status(Begun& begun, Acknowledge& acknowledge)
    {
        return {&begun, &acknowledge};
    }

private:
    friend class HeldFlipEvent;

    constexpr FrameStatus(Begun* begun, Acknowledge* acknowledge) : begun_{begun}, acknowledge_{acknowledge}
    {}

    Begun* begun_;
    Acknowledge* acknowledge_;
};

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

    /// There is no event without the frame status of its CRTC's hardware.
    explicit constexpr HeldFlipEvent(FrameStatus frame_status) : frame_status_{frame_status} {}
    HeldFlipEvent(const HeldFlipEvent&) = delete;
    HeldFlipEvent& operator=(const HeldFlipEvent&) = delete;

    /// At atomic begin, or at the flush for a CRTC that takes the event there: takes the event, if any,
    /// out of the CRTC's state, with a vblank reference that keeps the interrupt coming for it. One still
    /// held has missed its vblank, and is sent rather than lost.
    void take(drm_crtc&, WithoutVblank = WithoutVblank::warn);
    /// At the end of atomic flush, once the frame is committed. Where the frame status says that a frame
    /// has begun that its handler has not yet acknowledged, that frame shows the old picture: its handler
    /// passes the event by, and the next one sends it. Without a vblank reference no interrupt is sure to
    /// come, so the event is sent now.
    void flushed(drm_crtc&);
    /// First in the vblank handler, before it looks at or applies the frame: a flush that comes later is
    /// too late for this vblank. Where the frame status is an interrupt status, acknowledges the frame.
    Due due(drm_crtc&);
    /// Later in the same handler: sends the event that was due, unless it has gone since.
    void send_due(drm_crtc&, Due);
    /// Where no vblank will come for it, as when the CRTC stops: sends it, due or not.
    void send_now(drm_crtc&);

private:
    enum class Wait : bool { none, a_frame };

    /// Needs the event lock.
    void send(drm_crtc&);

    const FrameStatus frame_status_;
    drm_pending_vblank_event* event_ = nullptr;
    /// Counts the events taken, so that an answer of due() belongs to one of them.
    u64 holds_ = 0;
    bool due_ = false;
    /// Flushed while a frame had begun that still shows the old picture: its handler passes the event by.
    Wait wait_ = Wait::none;
    bool holds_vblank_ = false;
};

} // namespace vestrel::kernel
