// What a test may ask of every block that times frames: a frame out of turn, at a moment of its choosing.
#pragma once

namespace vestrel::sim {

class FrameSource {
public:
    /// As if the frame timing had come round now; nothing while the block is not running.
    virtual void start_frame_now() = 0;

protected:
    ~FrameSource() = default;
};

/// On every block of the board that times frames.
void start_frames_now();

} // namespace vestrel::sim
