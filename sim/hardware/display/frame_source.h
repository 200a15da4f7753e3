// What a test may ask of every block that times frames: a frame out of turn, at a moment of its choosing,
// and no frames at all, as when its clock does not lock or its scan-out stalls.
#pragma once

namespace vestrel::sim {

class FrameSource {
public:
    /// As if the frame timing had come round now; nothing while the block is not running or stalled.
    virtual void start_frame_now() = 0;

    /// While stalled, the block begins no frame: it latches nothing and raises no interrupt for one.
    void stall() { stalled_ = true; }
    void let_go() { stalled_ = false; }
    bool stalled() const { return stalled_; }

protected:
    ~FrameSource() = default;

private:
    bool stalled_ = false;
};

/// On every block of the board that times frames.
void start_frames_now();
/// Stalls them all, or lets them go on; the frame timing keeps its phase meanwhile.
void stop_frames();
void restart_frames();

} // namespace vestrel::sim
