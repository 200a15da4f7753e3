// The page-flip event of a CRTC that completes its commits in its own vblank interrupt, and what the
// CRTC's hardware tells of the frame that may send it.
#pragma once

#include "platform/include/drm/crtc.h"

namespace vestrel::kernel {

/// What a CRTC's hardware tells of the frame that a vblank handler serves, which decides whether that frame
/// can carry a commit flushed before the handler began. A CRTC chooses one of the three kinds, once, as it
/// creates its event; the flush and the handler both follow it, through the event, so that neither asks or
/// tells the hardware without the other. Every callback takes the CRTC and is called under the event lock,
/// except where said.
class FrameStatus {
public:
    /// Reads whether a frame has begun whose interrupt is not yet acknowledged.
    using FrameBegun = bool(drm_crtc&);
    /// Acknowledges the frame's interrupt.
    using AcknowledgeFrame = void(drm_crtc&);
    /// Asks the hardware to take the committed registers at the next frame start.
    using RequestLoad = void(drm_crtc&);
    /// Reads whether a load that was asked for has not yet been taken.
    using LoadPending = bool(drm_crtc&);

    /// For hardware whose vblank handler writes the committed words into the hardware itself, in time for
    /// the frame that it serves (the Amlogic VPU, whose vsync interrupt writes the planes' shadow words:
    /// amlvpu's CRTC). A flush before the handler began is in time, and the hardware is asked nothing.
    static constexpr FrameStatus written_by_handler() { return {}; }

    /// For hardware that takes a committed frame only at the start of the next one and says no more than
    /// that a frame has begun, in an interrupt status that its handler acknowledges (the Allwinner timing
    /// controller: awtiming's CRTC; the scan-out of the simulated boards' pipeline). `frame_begun` is read
    /// at the flush, only while an event is held, and `acknowledge_frame` called in due(), so that a flush
    /// finds the frame either begun and unacknowledged or acknowledged and counted, never in between.
    static constexpr FrameStatus interrupt_status(FrameBegun& frame_begun,
                                                  AcknowledgeFrame& acknowledge_frame)
    {
        FrameStatus status;
        status.frame_begun_ = &frame_begun;
        status.acknowledge_frame_ = &acknowledge_frame;
        return status;
    }

    /// For hardware that takes the committed registers only at a frame start after a load was asked for,
    /// and keeps the load pending until then (the i.MX LCDIF's shadow load: nxplcd's CRTC). Every flush
    /// asks for the load, first and outside the event lock, whether or not an event is held; due() reads
    /// whether it is still pending after its look at the event, outside the lock too. A vblank that finds
    /// it pending shows the old registers: it is not counted, and sends nothing.
    static constexpr FrameStatus shadow_load(RequestLoad& request_load, LoadPending& load_pending)
    {
        FrameStatus status;
        status.request_load_ = &request_load;
        status.load_pending_ = &load_pending;
        return status;
    }

private:
    friend class HeldFlipEvent;

    constexpr FrameStatus() = default;

    FrameBegun* frame_begun_ = nullptr;
    AcknowledgeFrame* acknowledge_frame_ = nullptr;
    RequestLoad* request_load_ = nullptr;
    LoadPending* load_pending_ = nullptr;
};

/// Held from the commit that takes it, due once the flush has committed the frame, and sent once. A frame
/// that starts while the planes are being updated still shows the old picture, so only a vblank handler
/// that finds the event due as it begins may send it; a client told sooner would draw into the buffer
/// being scanned out. Every call takes the event lock itself.
class HeldFlipEvent {
public:
    /// What the vblank handler found as it began.
    struct Due {
        u64 hold = 0;
        /// False only while a shadow load is pending: the frame has not taken the committed registers.
        /// The handler counts the vblank, and sends the event, only when it is true.
        bool frame_taken = true;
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
    /// At the end of atomic flush, once the frame is committed. Where the frame status is a shadow load,
    /// asks for it. Where it says that a frame has begun that its handler has not yet acknowledged, that
    /// frame shows the old picture: its handler passes the event by, and the next one sends it. Without a
    /// vblank reference no interrupt is sure to come, so the event is sent now.
    void flushed(drm_crtc&);
    /// For a CRTC that takes the event at its flush: asks for the shadow load where there is one, then
    /// take() and the rest of flushed(), so that the load is asked for before the vblank reference may
    /// switch the interrupt on.
    void take_and_flush(drm_crtc&, WithoutVblank = WithoutVblank::warn);
    /// First in the vblank handler, before it looks at or applies the frame: a flush that comes later is
    /// too late for this vblank. Where the frame status is an interrupt status, acknowledges the frame;
    /// where it is a shadow load, tells whether the frame took it.
    Due due(drm_crtc&);
    /// Later in the same handler: sends the event that was due, unless it has gone since.
    void send_due(drm_crtc&, Due);
    /// Where no vblank will come for it, as when the CRTC stops: sends it, due or not.
    void send_now(drm_crtc&);

private:
    enum class Wait : bool { none, a_frame };

    void request_load(drm_crtc&);
    /// The rest of flushed(), under the event lock that it takes.
    void mark_flushed(drm_crtc&);
    /// due()'s look at the event, under the event lock that it takes: the hold that is due, or 0.
    u64 due_hold(drm_crtc&);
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
