// One hardware thread as a mailbox channel: starting it, chaining packets behind it, and completing them.

#include "base/scope_guard.h"
#include "drivers/mailbox/controller.h"
#include "drivers/mailbox/registers.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/time.h"

namespace vestrel::kernel::gce {
namespace {

// Runs packets on one hardware thread and keeps those not yet completed in its busy list, oldest
// first. A send starts an idle thread on the packet, or suspends a running one and links the
// packet behind the last. The interrupt routine compares the thread's program counter with the
// busy packets, completes those it has passed and stops the thread when none are left. Flush and
// shutdown use the same steps to wait for packets or drop them. The channel's lock guards the list
// throughout, and the registers need the device powered.
cmdq_thread& thread_of(const mbox_chan& chan)
{
    return *static_cast<cmdq_thread*>(chan.con_priv);
}

bool is_enabled(const cmdq_thread& thread)
{
    return thread.regs.read_field(thread_enable::reg, thread_enable::on);
}

/// All callers are in atomic context, so the wait is bounded by a count of reads.
bool spin_until_field_is(const cmdq_thread& thread, Register reg, Field field, u32 wanted)
{
    constexpr int max_reads = 10002;
    for (int reads = 0; reads < max_reads; ++reads) {
        if (thread.regs.read_field(reg, field) == wanted)
            return true;
    }
    return false;
}

Result<> cmdq_thread_reset(const cmdq_ctrl& ctrl, const cmdq_thread& thread)
{
    // The engine clears this bit itself once the reset is over, which is what the wait looks for.
    thread.regs.write(warm_reset::reg, warm_reset::in_progress(1));
    if (spin_until_field_is(thread, warm_reset::reg, warm_reset::in_progress, 0))
        return {};
    dev_err(*ctrl.dev, "reset GCE thread 0x%x failed\n", thread.offset);
    return Error::efault;
}

Result<> cmdq_thread_suspend(const cmdq_ctrl& ctrl, const cmdq_thread& thread)
{
    thread.regs.write(thread_suspend::reg, thread_suspend::request(1));
    // A disabled thread counts as suspended, since it has nothing to stop. The request stays set
    // until resume_thread() withdraws it.
    if (!is_enabled(thread) || spin_until_field_is(thread, thread_status::reg, thread_status::suspended, 1))
        return {};
    dev_err(*ctrl.dev, "suspend GCE thread 0x%x failed\n", thread.offset);
    return Error::efault;
}

void resume_thread(const cmdq_thread& thread)
{
    thread.regs.write(thread_suspend::reg, thread_suspend::request(0));
}

void stop_thread(const cmdq_ctrl& ctrl, const cmdq_thread& thread)
{
    // A failed reset has already been logged, and the thread is disabled regardless. Flush polls
    // that enable bit to learn that the thread is done.
    std::ignore = cmdq_thread_reset(ctrl, thread);
    thread.regs.write(thread_enable::reg, thread_enable::on(0));
}

dma_addr_t read_address(const cmdq_ctrl& ctrl, const cmdq_thread& thread, Register reg)
{
    // The shift dropped the low bits, so an address survives the round trip only if they were 0:
    // with shift 3, 0x1000 is held as 0x200 and comes back as 0x1000.
    return ctrl.plat->to_dma_address(thread.regs.read(reg));
}

void write_address(const cmdq_ctrl& ctrl, const cmdq_thread& thread, Register reg, dma_addr_t address)
{
    thread.regs.write(reg, ctrl.plat->to_gce_address(address));
}

/// Tells the client, whose packet it is again, and takes the task off the busy list.
Box<cmdq_task> complete(cmdq_thread& thread, cmdq_task& task, Error status)
{
    cmdq_cb_data completion{status, task.pkt};
    // The packet is the client's again from here, and task.end() reads the packet, so callers must
    // work out any bounds before they complete a task.
    mbox_chan_received_data(*thread.chan, &completion);
    task.node.unlink();
    return Box<cmdq_task>{&task};
}

void abort_all_tasks(cmdq_thread& thread)
{
    // Each round frees the entry it is on, so the loop depends on the list's iterator having
    // fetched the next one beforehand.
    for (cmdq_task& task : thread.busy_tasks)
        complete(thread, task, Error::econnaborted).reset();
}

void start_thread(const cmdq_ctrl& ctrl, const cmdq_thread& thread, const cmdq_task& task)
{
    warn_on(!cmdq_thread_reset(ctrl, thread));
    write_address(ctrl, thread, current_address, task.pa_base);
    write_address(ctrl, thread, end_address, task.end());
    thread.regs.write(thread_priority, thread.priority);
    thread.regs.write(thread_irq::enable, thread_irq::done | thread_irq::error);
    // Enabling comes last, because the thread may begin fetching at once and needs its addresses
    // in place.
    thread.regs.write(thread_enable::reg, thread_enable::on(1));
}

void patch_jump(const cmdq_ctrl& ctrl, const cmdq_thread& thread, const cmdq_task& from, const cmdq_task& to)
{
    const cmdq_pkt& packet = *from.pkt;
    const bool coherent = dev_is_dma_coherent(*ctrl.dev);
    if (!coherent)
        dma_sync_single_for_cpu(*ctrl.dev, from.pa_base, packet.cmd_buf_size);
    // The jump takes the place of the packet's last instruction: in 64 bytes that is entry 7, at
    // byte 56. With shift 3, a next packet at 0x2000 gives 0x1000000100000400. The thread must be
    // suspended meanwhile.
    packet.va_base[packet.cmd_buf_size / instruction_size - 1] =
        jump_instruction(ctrl.plat->to_gce_address(to.pa_base));
    if (!coherent)
        dma_sync_single_for_device(*ctrl.dev, from.pa_base, packet.cmd_buf_size);

    // Setting the program counter, even to what it is, drops the instructions fetched before the patch.
    thread.regs.write(current_address, thread.regs.read(current_address));
    memory_barrier();
}

void append_to_running_thread(const cmdq_ctrl& ctrl, const cmdq_thread& thread, const cmdq_task& task)
{
    warn_on(!cmdq_thread_suspend(ctrl, thread));
    const dma_addr_t current = read_address(ctrl, thread, current_address);
    const dma_addr_t end = read_address(ctrl, thread, end_address);

    // A packet at 0x1000 of 64 bytes ends at 0x1040. At 0x1038 or 0x1040 the thread would miss a
    // jump written now, so its program counter is moved to the new packet instead; at 0x1030 the
    // patch still works.
    const bool too_late_to_patch = current == end - instruction_size || current == end;
    if (too_late_to_patch)
        write_address(ctrl, thread, current_address, task.pa_base);
    else
        patch_jump(ctrl, thread, thread.busy_tasks.back(), task);

    // Until the end moves, the thread would halt at the end of the old last packet.
    write_address(ctrl, thread, end_address, task.end());
    resume_thread(thread);
}

void skip_failed_task(const cmdq_ctrl& ctrl, cmdq_thread& thread, cmdq_task& task)
{
    const Box<cmdq_task> failed = complete(thread, task, Error::enoexec);
    dev_err(*ctrl.dev, "task 0x%p error\n", failed.get());
    warn_on(!cmdq_thread_suspend(ctrl, thread));
    // The packets before the failed one are already completed, so the front is its successor. If
    // there is none, the caller stops the thread.
    if (!thread.busy_tasks.empty())
        write_address(ctrl, thread, current_address, thread.busy_tasks.front().pa_base);
    resume_thread(thread);
}

void release_power(device& dev)
{
    // Marked first, so that the autosuspend delay counts from this release.
    pm_runtime_mark_last_busy(dev);
    pm_runtime_put_autosuspend(dev);
}

enum class Flush { done, still_running };

/// A thread that waits for an event might never finish, so its packets are dropped.
Flush abort_if_waiting(const cmdq_ctrl& ctrl, cmdq_thread& thread)
{
    const auto locked = spin_lock_irqsave(thread.chan->lock);
    if (thread.busy_tasks.empty())
        return Flush::done;

    // Suspended first, so that the thread cannot start or leave a wait between the check and the
    // abort.
    warn_on(!cmdq_thread_suspend(ctrl, thread));
    if (!thread.regs.read_field(wait_token::reg, wait_token::waiting)) {
        resume_thread(thread);
        return Flush::still_running;
    }
    abort_all_tasks(thread);
    resume_thread(thread);
    stop_thread(ctrl, thread);
    return Flush::done;
}

Result<> cmdq_mbox_send_data(mbox_chan& chan, void* message)
{
    const cmdq_ctrl& ctrl = controller_of(chan);
    cmdq_thread& thread = thread_of(chan);
    auto& packet = *static_cast<cmdq_pkt*>(message);

    // Only a warning: the packet is still taken. Unlike flush and shutdown, sending takes no power
    // reference of its own.
    warn_on(ctrl.suspended);
    // Such a packet has no instruction that could become the jump to the next one.
    if (packet.cmd_buf_size < instruction_size)
        return Error::einval;
    // Atomic, because sending happens under the channel's lock and must not sleep.
    auto task = TRY(make_box<cmdq_task, Allocation::atomic>(packet));

    if (thread.busy_tasks.empty())
        start_thread(ctrl, thread, *task);
    else
        append_to_running_thread(ctrl, thread, *task);
    // Added only now, because append_to_running_thread() takes the back of the list as the packet
    // to patch; added earlier, this packet would jump to itself. The list owns the task until
    // complete() takes it back.
    thread.busy_tasks.push_back(*task.release());
    return {};
}

Result<> cmdq_mbox_flush(mbox_chan& chan, u64 timeout_us)
{
    const cmdq_ctrl& ctrl = controller_of(chan);
    cmdq_thread& thread = thread_of(chan);
    TRY(pm_runtime_resume_and_get(*ctrl.dev));
    const ScopeGuard power_off{[&] { release_power(*ctrl.dev); }};

    if (abort_if_waiting(ctrl, thread) == Flush::done)
        return {};

    // The interrupt handler disables the thread after its last packet, and needs the lock for that.
    for (u64 waited_us = 0; is_enabled(thread); ++waited_us) {
        // A timeout of 0 waits without limit. Otherwise each round lasts about a microsecond, and
        // giving up leaves the packets queued and the thread running.
        if (timeout_us != 0 && waited_us >= timeout_us) {
            dev_err(*ctrl.dev, "Fail to wait GCE thread 0x%x done\n", thread.offset);
            return Error::efault;
        }
        udelay(1);
    }
    return {};
}

Result<> cmdq_mbox_startup(mbox_chan&)
{
    return {};
}

void cmdq_mbox_shutdown(mbox_chan& chan)
{
    const cmdq_ctrl& ctrl = controller_of(chan);
    cmdq_thread& thread = thread_of(chan);
    // The usage count goes up even if resuming fails, so the release below balances it either way.
    warn_on(!pm_runtime_get_sync(*ctrl.dev));
    const ScopeGuard power_off{[&] { release_power(*ctrl.dev); }};

    // Declared after the power guard, so the lock is dropped before the power reference is.
    const auto locked = spin_lock_irqsave(chan.lock);
    if (thread.busy_tasks.empty())
        return;
    warn_on(!cmdq_thread_suspend(ctrl, thread));
    // Packets that have already finished are reported as successes here; what remains is aborted
    // below.
    cmdq_thread_irq_handler(ctrl, thread);
    if (thread.busy_tasks.empty())
        return;
    abort_all_tasks(thread);
    stop_thread(ctrl, thread);
}

} // namespace

// The header's extern declaration gives this constant external linkage, which lets the controller
// refer to it.
constexpr mbox_chan_ops cmdq_mbox_chan_ops{
    .send_data = cmdq_mbox_send_data,
    .flush = cmdq_mbox_flush,
    .startup = cmdq_mbox_startup,
    .shutdown = cmdq_mbox_shutdown,
};

void cmdq_thread_irq_handler(const cmdq_ctrl& ctrl, cmdq_thread& thread)
{
    const u32 flags = thread.regs.read(thread_irq::flags);
    // Writes 0 to just the flags that were read, so 0x01 is acknowledged with 0xfffffffe. A flag
    // raised since then is written as 1, stays set and interrupts again.
    thread.regs.write(thread_irq::flags, ~flags);
    // A flush or a shutdown may have got to the thread first.
    if (!is_enabled(thread) || !(flags & (thread_irq::error | thread_irq::done)))
        return;

    // Packets run in order, so all before the one that the thread is in have finished.
    const dma_addr_t current = read_address(ctrl, thread, current_address);
    for (cmdq_task& task : thread.busy_tasks) {
        // With packets at 0x1000 to 0x1040 and 0x2000 to 0x2040, a counter of 0x2010 completes the
        // first and stops at the second. A counter of 0x2040 lies in neither, so both complete.
        // The result is kept because the task may be freed before the break.
        const bool is_current = current >= task.pa_base && current < task.end();
        if (!is_current || current == task.end() - instruction_size)
            complete(thread, task, Error::none).reset();
        else if (flags & thread_irq::error)
            skip_failed_task(ctrl, thread, task);
        if (is_current)
            break;
    }

    if (thread.busy_tasks.empty())
        stop_thread(ctrl, thread);
}

} // namespace vestrel::kernel::gce
