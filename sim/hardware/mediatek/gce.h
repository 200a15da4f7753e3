// The GCE command-queue engine: threads that fetch instructions from memory, ahead of their use, and run
// one each microsecond. Only the jump is the real encoding; the other instructions are made up here.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class Gce : public Model {
public:
    static constexpr u64 nop = 0;
    static constexpr u64 signal_done = u64{0x40} << 56;
    static constexpr u64 wait_for_event = u64{0x20} << 56;
    static constexpr u64 illegal = u64{0xff} << 56;
    /// Leaves its number in `marks`.
    static constexpr u64 mark(u32 number) { return u64{0x04} << 56 | number; }

    explicit Gce(device_node&);

    /// Lets every thread that waits for an event go on.
    void fire_event();

    RegisterBlock registers;
    std::vector<u32> marks;
    /// From a thread's flag to the interrupt line, during which the threads run on.
    Duration interrupt_latency{};
    /// Neither a warm reset nor a suspension ever completes.
    bool stuck = false;
    int writes_without_clock = 0;

private:
    static constexpr u32 thread_count = 32;

    struct Thread {
        u32 base = 0;
        std::deque<u64> fetched;
        bool halted = false;
    };

    void wire_up(Thread&);
    void reset(Thread&);
    bool is_clocked() const { return clock_ && clock_->on(); }
    bool can_run(const Thread&) const;
    void tick();
    u64 next_instruction(Thread&);
    void execute(Thread&);
    void raise(const Thread&, u32 flags);
    u32 quiet_threads() const;

    u32 shift_;
    u64 address_offset_;
    Clock* clock_;
    Interrupt interrupt_;
    std::array<Thread, thread_count> threads_;
    Timer ticker_{[this] { tick(); }};
    Timer interrupt_delay_{[this] { interrupt_.set(quiet_threads() != ~0U); }};
};

} // namespace vestrel::sim
