// The state of a GCE mailbox controller. Each mailbox channel is one hardware thread of the engine,
// which runs a chain of packets.
#pragma once

#include <span>

#include "drivers/mailbox/clocks.h"
#include "platform/include/cmdq.h"
#include "platform/include/list.h"
#include "platform/include/mailbox.h"
#include "platform/include/mmio.h"

namespace vestrel::kernel::gce {

struct gce_plat {
    u32 thread_count;
    u8 shift;
    u64 mminfra_offset = 0;
    bool gctl_by_software = false;
    bool ddr_enable_by_software = false;
    bool needs_vm_setup = false;
    u32 clock_count = 1;

    constexpr u32 to_gce_address(dma_addr_t address) const
    {
        return low_32_bits((address + mminfra_offset) >> shift);
    }
    constexpr dma_addr_t to_dma_address(u32 address) const
    {
        return (u64{address} << shift) - mminfra_offset;
    }
};

/// A packet that has been sent and has not completed.
struct cmdq_task {
    explicit cmdq_task(cmdq_pkt& packet) : pa_base(packet.pa_base), pkt(&packet) {}

    dma_addr_t end() const { return pa_base + pkt->cmd_buf_size; }

    ListNode node;
    dma_addr_t pa_base;
    cmdq_pkt* pkt;
};

/// All but `priority` is guarded by the channel's lock.
struct cmdq_thread {
    mbox_chan* chan = nullptr;
    Mmio regs;
    /// Of `regs` in the engine's window, by which messages name the thread.
    u32 offset = 0;
    /// Oldest first. The thread is enabled exactly while there are any.
    List<cmdq_task, &cmdq_task::node> busy_tasks;
    u32 priority = 0;
};

struct cmdq_ctrl : mbox_controller {
    Mmio regs;
    int irq = 0;
    u32 irq_mask = 0;
    const gce_plat* plat = nullptr;
    std::span<cmdq_thread> threads;
    Clocks* clocks = nullptr;
    /// Set across system sleep.
    bool suspended = false;
};

inline cmdq_ctrl& controller_of(const mbox_chan& chan)
{
    return static_cast<cmdq_ctrl&>(*chan.mbox);
}

extern const mbox_chan_ops cmdq_mbox_chan_ops;

/// Completes what the thread has finished. The caller holds the channel's lock.
void cmdq_thread_irq_handler(const cmdq_ctrl&, cmdq_thread&);

} // namespace vestrel::kernel::gce
