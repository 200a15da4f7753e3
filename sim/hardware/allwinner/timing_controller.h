// The timing controller: it scans out frames at the rate that its registers and clocks give, has its mixer
// latch at the start of each, and interrupts.
#pragma once

#include <iosfwd>

#include "sim/hardware/allwinner/mixer.h"
#include "sim/hardware/display/frame_source.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class AllwinnerTimingController : public Model, public FrameSource {
public:
    /// What leaves the running channel. The CPU interface has no totals.
    struct Signal {
        u64 clock_hz = 0;
        u32 width = 0, height = 0;
        u32 pixels_a_line = 0, half_lines_a_field = 0;

        bool operator==(const Signal&) const = default;
    };

    explicit AllwinnerTimingController(device_node&);

    /// All 0 while no channel is enabled.
    Signal signal() const;
    size_t frames() const { return frames_; }
    void start_frame_now() override;

    RegisterBlock registers;

private:
    bool runs_channel(u32 control) const;
    bool on_cpu_interface() const;
    u64 input_rate(const char* clock) const;
    AllwinnerMixer* source() const;
    void tick();
    void start_frame();
    void follow_registers();

    device_node& node_;
    Interrupt interrupt_;
    Timer frame_timer_{[this] { tick(); }};
    bool in_frame_ = false;
    size_t frames_ = 0;
};

std::ostream& operator<<(std::ostream&, const AllwinnerTimingController::Signal&);

} // namespace vestrel::sim
