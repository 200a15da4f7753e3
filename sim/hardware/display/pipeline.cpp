// The hardware of "vestrel,display-pipeline": it scans nothing out, and interrupts once a frame until the
// frame is acknowledged.
#include "sim/hardware/display/frame_source.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

namespace {

constexpr u32 frame_period_us = 0x0;
constexpr u32 interrupt_enable = 0x4;
/// Bit 0: a frame has begun. Write 1 to clear.
constexpr u32 interrupt_status = 0x8;
constexpr u32 frame_begun = 1;

class DisplayPipeline : public Model, public FrameSource {
public:
    explicit DisplayPipeline(device_node& node) : registers_(node), interrupt_(node)
    {
        registers_.on_write(interrupt_status, [this](u32 cleared, u32 previous) {
            // Puts back the previous bits less those written as 1, so writing 1 over a status of 1
            // leaves 0, and writing 0 acknowledges nothing.
            registers_.set(interrupt_status, previous & ~cleared);
        });
        registers_.on_any_write([this](u32, u32) {
            schedule_vblank();
            follow_interrupt();
        });
    }

    // Begins a frame out of turn, under the same conditions as a timed one. The running timer is
    // left alone, so the regular frames keep their times.
    void start_frame_now() override
    {
        if (registers_[frame_period_us] && registers_[interrupt_enable] && !stalled())
            start_frame();
    }

private:
    void start_frame()
    {
        registers_.set_bits(interrupt_status, frame_begun);
        follow_interrupt();
    }

    void follow_interrupt() { interrupt_.set(registers_[interrupt_status] && registers_[interrupt_enable]); }

    void schedule_vblank()
    {
        const Duration period = registers_[frame_period_us] * 1us;
        // Frames fall on multiples of the period, so rescheduling at every register write does not
        // shift them. With a period of 16000 us at 20000 us, the wait is 12000 us, to 32000.
        // Exactly on a multiple it is a whole period, never zero.
        if (period > 0ns && registers_[interrupt_enable])
            vblank_.start(period - host::now() % period);
        else
            vblank_.cancel();
    }

    RegisterBlock registers_;
    Interrupt interrupt_;
    Timer vblank_{[this] {
        if (!stalled())
            start_frame();
        // Goes on while stalled too, so that frames resume in step once the stall ends.
        schedule_vblank();
    }};
};

const ModelFor<DisplayPipeline> pipeline_model{"vestrel,display-pipeline"};

} // namespace

} // namespace vestrel::sim
