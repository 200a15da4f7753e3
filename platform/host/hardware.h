// Where simulated hardware plugs into the machine: registers, interrupts, supplies and memory.
#pragma once

#include <functional>
#include <optional>

#include "base/bytes.h"
#include "platform/include/clk_provider.h"
#include "platform/include/dma.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel::host {

class MmioTarget {
public:
    /// `width` is 1 or 4 bytes.
    virtual u32 bus_read(u32 offset, unsigned width) = 0;
    virtual void bus_write(u32 offset, u32 value, unsigned width) = 0;

protected:
    ~MmioTarget() = default;
};

/// An access that no target answers is a violation.
void attach_mmio(resource, MmioTarget&);
/// A mapping that belongs to no device.
Mmio map_for_good(resource);
/// All that the current task has made, for a test that must see each of them reached.
u64 register_accesses();

/// Each source on a line says when it starts and stops asserting it; a pulse is latched. The
/// handlers run at the next preemption point, and again for as long as any source asserts the line.
void assert_interrupt(int irq);
void deassert_interrupt(int irq);
void pulse_interrupt(int irq);
void set_interrupt_trigger(int irq, u32 trigger);
/// Requested and not disabled.
bool interrupt_enabled(int irq);
/// For tests that must put a handler at a moment of their choosing: calls `raise`, and the next
/// delivery of each line that it raises calls `hold` once, in the processor's task, at its entry
/// (`steps` 0) or at its handlers' `steps`-th step (see hold_points.h for the steps and where a hold
/// comes). A line that falls quiet undelivered is not held. `hold` may wait for other tasks, but must not
/// lock; it stays until stop_holding_interrupts(), which tells the most steps that a delivery to be held
/// made before its handlers returned unheld, if one did.
void hold_interrupts_raised_by(const std::function<void()>& raise, std::function<void()> hold, int steps = 0);
std::optional<int> stop_holding_interrupts();
/// For tests that must raise an interrupt, as a frame's start does, at a moment of the current task's
/// choosing: counts its steps from here, calls `raise` at the `step`-th (see hold_points.h), and lets the
/// task go on only once the lines that `raise` raised have been delivered, as though its own processor
/// took them, and, if `until` is given, once it holds true: so that what `raise` lets go on another
/// processor, such as a held handler, is done before the task goes on, where it may wait for it. Until
/// stop_raising_at_step(), which tells the steps that the task made.
void raise_at_step(std::function<void()> raise, int step, std::function<bool()> until = {});
struct WalkedSteps {
    int steps = 0;
    /// Of those, the register accesses.
    int accesses = 0;
    /// Of those, the steps made with interrupts on while what the walk raised was not yet handled: none,
    /// where the task takes its interrupts as its own processor would.
    int past_an_unhandled_raise = 0;
};
WalkedSteps steps_of_walk();
WalkedSteps stop_raising_at_step();

/// Each makes a node the provider of one clock, line or supply, with the routines that switch it.
void provide_clock(const device_node&, clk_hw&, const clk_ops&);
void provide_reset(const device_node&, std::function<void(bool asserted)>);
void provide_regulator(const device_node&, std::function<void(bool on)>);
void provide_gpio(const device_node&, std::function<void(bool high)>);

/// clk_enable round a single register access, which is too frequent to be a fault point.
Result<> enable_clock_for_access(clk*);

/// What a device finds in memory; a violation, and zeros, where nothing is mapped.
void dma_read(dma_addr_t, MutableBytes into);
/// Puts the next allocation or mapping at this address.
void place_next_dma_at(dma_addr_t);
/// A device that is not coherent sees a copy, which only dma_sync_single_for_device brings up to date.
Result<dma_addr_t> dma_map_single(device&, MutableBytes buffer);
void dma_unmap_single(device&, dma_addr_t);

/// How many allocations there have been, for code that must make none.
size_t allocation_count();

} // namespace vestrel::kernel::host
