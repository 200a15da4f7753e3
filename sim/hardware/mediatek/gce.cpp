/*
 * Runs the command queue threads from a 1us ticker, which a register write, a clock change or
 * fire_event sets going and which stops by itself once no thread can run. Each tick takes one
 * instruction from every runnable thread through next_instruction and execute. Flags go through
 * raise, which starts the interrupt delay, and quiet_threads then decides the level of the line.
 * Most of a thread's state lies in its registers; only the instructions fetched ahead and the halt
 * after an error are kept beside them.
 */
#include "sim/hardware/mediatek/gce.h"

namespace vestrel::sim {
namespace {

const ModelFor<Gce> gce_model{"mediatek,mt6779-gce", "mediatek,mt8173-gce", "mediatek,mt8183-gce",
                              "mediatek,mt8186-gce", "mediatek,mt8188-gce", "mediatek,mt8192-gce",
                              "mediatek,mt8195-gce", "mediatek,mt8196-gce"};

constexpr u32 irq_status = 0x010;
constexpr u32 first_thread = 0x100, thread_stride = 0x80;

// A thread's registers, from its base.
constexpr u32 warm_reset = 0x00, enable = 0x04, suspend = 0x08, status = 0x0c, irq_flags = 0x10,
              irq_enable = 0x14;
constexpr u32 program_counter = 0x20, end_address = 0x24, wait_token = 0x30;

constexpr u32 suspended = 1U << 1;
constexpr u32 waiting = 1U << 31;
constexpr u32 flag_done = 0x01, flag_error = 0x10;

/// The upper word of a jump to an absolute address, whose lower word is the address.
constexpr u32 jump_upper_word = 0x10000001;
// The top byte of an instruction. Fetching stops at any instruction that has it, while execute
// compares the whole upper word.
constexpr u64 jump_opcode = 0x10;
constexpr size_t fetch_ahead = 8;

bool is_chip(const device_node& node, const char* chip)
{
    return of_device_is_compatible(&node, host::format("mediatek,%s-gce", chip).c_str());
}

} // namespace

// With a shift of 3 the address registers count in units of eight bytes: 0x1000 stands for 0x8000,
// and an instruction advances the program counter by 1 instead of 8.
Gce::Gce(device_node& node)
    : registers(node), shift_(is_chip(node, "mt8173") || is_chip(node, "mt8183") ? 0 : 3),
      address_offset_(is_chip(node, "mt8196") ? 0x80000000 : 0), clock_(clock_of(node, nullptr)),
      interrupt_(node)
{
    for (u32 index = 0; index < thread_count; ++index) {
        threads_[index].base = first_thread + thread_stride * index;
        wire_up(threads_[index]);
    }
    if (clock_)
        clock_->watch([this](bool) { ticker_.start(1us); });
    registers.on_read(irq_status, [this] { return quiet_threads(); });
    registers.on_any_write([this](u32, u32) {
        writes_without_clock += !is_clocked();
        // An acknowledgement drops the line at once, but only when no thread has an enabled flag
        // left.
        if (quiet_threads() == ~0U)
            interrupt_.set(false);
        if (!ticker_.pending())
            ticker_.start(1us);
    });
}

void Gce::wire_up(Thread& thread)
{
    const u32 base = thread.base;
    registers.on_write(base + warm_reset, [this, &thread](u32, u32) { reset(thread); });
    // Writing 0 clears a flag and writing 1 keeps it: with 0x11 raised, a write of 0x01 leaves
    // 0x01. No write can raise a flag.
    registers.on_write(base + irq_flags,
                       [this, base](u32 kept, u32 flags) { registers.set(base + irq_flags, flags & kept); });
    // Instructions fetched ahead are thrown away here, so a host that changes them in memory has
    // to write the program counter for the thread to see the change. It also revives a thread that
    // halted on an error.
    registers.on_write(base + program_counter, [&thread](u32, u32) {
        thread.fetched.clear();
        thread.halted = false;
    });
    registers.on_read(base + status,
                      [this, base] { return registers[base + suspend] && !stuck ? suspended : 0; });
}

void Gce::reset(Thread& thread)
{
    // The reset register keeps what the host wrote, so waiting for it to read 0 never ends.
    if (stuck)
        return;
    // `enable` and `irq_enable` survive. The thread stays idle all the same, as its program
    // counter and end address are then both 0.
    for (const u32 reg : {warm_reset, suspend, irq_flags, program_counter, end_address, wait_token})
        registers.set(thread.base + reg, 0);
    thread = {.base = thread.base};
}

bool Gce::can_run(const Thread& thread) const
{
    const auto reg = [&](u32 offset) { return registers[thread.base + offset]; };
    return reg(enable) && !reg(suspend) && !reg(wait_token) && !thread.halted &&
           reg(program_counter) != reg(end_address);
}

void Gce::tick()
{
    for (Thread& thread : threads_) {
        if (can_run(thread) && is_clocked()) {
            execute(thread);
            ticker_.start(1us);
        }
    }
}

// Fetching ahead stops at a jump and at the end address, so that it stays inside mapped packets.
u64 Gce::next_instruction(Thread& thread)
{
    // The queue is refilled only when it is empty. can_run has made sure that the program counter
    // is not at the end address, so at least one instruction is fetched.
    const bool refill = thread.fetched.empty();
    for (u32 at = registers[thread.base + program_counter]; refill && thread.fetched.size() < fetch_ahead;
         at += 8 >> shift_) {
        if (at == registers[thread.base + end_address] ||
            (!thread.fetched.empty() && thread.fetched.back() >> 56 == jump_opcode))
            break;
        host::dma_read((u64{at} << shift_) - address_offset_,
                       mutable_bytes_of(thread.fetched.emplace_back()));
    }
    const u64 instruction = thread.fetched.front();
    thread.fetched.pop_front();
    return instruction;
}

void Gce::execute(Thread& thread)
{
    const u64 instruction = next_instruction(thread);
    const u32 operand = static_cast<u32>(instruction);
    u32 next = registers[thread.base + program_counter] + (8 >> shift_);

    if (instruction >> 32 == jump_upper_word) {
        next = operand;
    } else if (instruction == mark(operand)) {
        marks.push_back(operand);
    } else if (instruction == signal_done) {
        raise(thread, flag_done);
    } else if (instruction == wait_for_event) {
        // The program counter still moves on below, so the thread resumes after the wait and not
        // on it.
        registers.set(thread.base + wait_token, waiting);
    } else if (instruction != nop) {
        // The program counter stays on the bad instruction, where the host can find it.
        thread.halted = true;
        raise(thread, flag_error);
        return;
    }
    registers.set(thread.base + program_counter, next);
}

void Gce::raise(const Thread& thread, u32 flags)
{
    registers.set_bits(thread.base + irq_flags, flags);
    // A delay under way is not restarted, so flags raised meanwhile share its end.
    if (!interrupt_delay_.pending())
        interrupt_delay_.start(interrupt_latency);
}

// A set bit means that the thread has nothing to report: if only thread 2 has an enabled flag, the
// result is 0xfffffffb.
u32 Gce::quiet_threads() const
{
    u32 quiet = 0;
    for (u32 index = 0; index < thread_count; ++index) {
        const u32 base = threads_[index].base;
        quiet |= registers[base + irq_flags] & registers[base + irq_enable] ? 0 : 1U << index;
    }
    return quiet;
}

void Gce::fire_event()
{
    for (const Thread& thread : threads_)
        registers.set(thread.base + wait_token, 0);
    ticker_.start(1us);
}

} // namespace vestrel::sim
