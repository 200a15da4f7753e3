// The GCE command-queue engine as a mailbox controller: its chips, probe, interrupt and power.

#include "drivers/mailbox/controller.h"

#include <algorithm>

#include "drivers/mailbox/mdgcembox.h"
#include "drivers/mailbox/registers.h"
#include "platform/include/interrupt.h"
#include "platform/include/platform_device.h"
#include "platform/include/pm_runtime.h"

namespace vestrel::kernel {
namespace gce {
namespace {

// Describes each chip by a gce_plat, which probe finds through the devicetree match, and builds
// one cmdq_ctrl that the interrupt, the power callbacks and the channel operations share. Probe
// fills that state before it requests the interrupt and registers the mailbox, since either may be
// used at once. An interrupt is then split by thread, and each raised thread is handled under its
// own channel's lock. The clocks follow runtime power, which may lapse once this delay has passed
// without use.
constexpr u32 autosuspend_delay_ms = 100;

constexpr gce_plat mt6779{.thread_count = 24, .shift = 3};
constexpr gce_plat mt8173{.thread_count = 16, .shift = 0};
constexpr gce_plat mt8183{.thread_count = 24, .shift = 0};
constexpr gce_plat mt8186{
    .thread_count = 24, .shift = 3, .gctl_by_software = true, .ddr_enable_by_software = true};
constexpr gce_plat mt8188{.thread_count = 32, .shift = 3, .gctl_by_software = true, .clock_count = 2};
constexpr gce_plat mt8192{.thread_count = 24, .shift = 3, .gctl_by_software = true};
constexpr gce_plat mt8195{.thread_count = 24, .shift = 3, .gctl_by_software = true, .clock_count = 2};
constexpr gce_plat mt8196{
    .thread_count = 32,
    .shift = 3,
    .mminfra_offset = 0x80000000,
    .gctl_by_software = true,
    .ddr_enable_by_software = true,
    .needs_vm_setup = true,
    .clock_count = 2,
};

constexpr of_device_id cmdq_of_ids[] = {
    {"mediatek,mt6779-gce", &mt6779}, {"mediatek,mt8173-gce", &mt8173}, {"mediatek,mt8183-gce", &mt8183},
    {"mediatek,mt8186-gce", &mt8186}, {"mediatek,mt8188-gce", &mt8188}, {"mediatek,mt8192-gce", &mt8192},
    {"mediatek,mt8195-gce", &mt8195}, {"mediatek,mt8196-gce", &mt8196},
};

enum class Ddr { released, wanted };

void write_gctl(const cmdq_ctrl& ctrl, Ddr ddr)
{
    Bits control;
    if (ctrl.plat->gctl_by_software)
        control |= gctl::by_software(7);
    // Released still selects the field but puts 0 in it. On mt8186 the two states come to
    // 0x00070007 and 0x00000007.
    if (ctrl.plat->ddr_enable_by_software)
        control |= gctl::ddr_enable(ddr == Ddr::wanted ? 7 : 0);
    // A chip with neither flag, such as mt8173, has selected no field, and its register is left
    // alone.
    if (control.mask)
        ctrl.regs.write(gctl::reg, control);
}

void set_up_virtual_machines(const cmdq_ctrl& ctrl)
{
    ctrl.regs.write(vm::enable.reg, vm::enable.value);
    Register config = vm::first_thread_config;
    // With 32 threads the rounds cover 10, 10, 10 and 2 threads, in registers 0x5018 to 0x5024.
    // The first three get 30 bits, 0x3fffffff, and the last gets 6 bits, 0x3f.
    for (u32 first = 0; first < ctrl.plat->thread_count; first += vm::threads_per_register) {
        const u32 threads = std::min(vm::threads_per_register, ctrl.plat->thread_count - first);
        // Every thread gets the value 7, which fills its field.
        ctrl.regs.write(config, Field{threads * vm::bits_per_thread - 1, 0}.mask());
        config = config + sizeof(u32);
    }
}

void initialise_engine(cmdq_ctrl& ctrl)
{
    // Probe calls this before it enables runtime power management, so the clocks are switched by
    // hand around the register writes.
    warn_on(!ctrl.clocks->enable());
    if (ctrl.plat->needs_vm_setup)
        set_up_virtual_machines(ctrl);
    write_gctl(ctrl, Ddr::wanted);
    ctrl.regs.write(start_up.reg, start_up.value);
    for (u32 token = 0; token < event_token::count; ++token)
        ctrl.regs.write(event_token::update, token);
    ctrl.clocks->disable();
}

irqreturn_t cmdq_irq_handler(int, void* cookie)
{
    auto& ctrl = *static_cast<cmdq_ctrl*>(cookie);
    // The status is active low, so it is inverted: if threads 0 and 5 of 24 are raised, those two
    // bits read 0 and `raised` becomes 0x21. The mask drops the bits of threads that the chip does
    // not have.
    const u32 raised = ~ctrl.regs.read(irq_status) & ctrl.irq_mask;
    // The line is shared, so an interrupt that none of these threads raised must be left to the
    // other handlers.
    if (!raised)
        return IRQ_NONE;

    for (u32 index = 0; index < ctrl.threads.size(); ++index) {
        if (raised & bit(index)) {
            // Taken afresh for each thread, so that work on one channel does not hold up senders
            // on another.
            const auto locked = spin_lock_irqsave(ctrl.chans[index].lock);
            cmdq_thread_irq_handler(ctrl, ctrl.threads[index]);
        }
    }
    pm_runtime_mark_last_busy(*ctrl.dev);
    return IRQ_HANDLED;
}

/// The specifier is <thread priority>.
Result<mbox_chan*> cmdq_xlate(mbox_controller& mbox, std::span<const u32> specifier)
{
    auto& ctrl = static_cast<cmdq_ctrl&>(mbox);
    // The specifier comes from the devicetree, so its length and thread number are checked before
    // they are used as indices. With 24 threads, 23 is the highest number accepted.
    if (specifier.size() < 2 || specifier[0] >= ctrl.threads.size())
        return Error::einval;
    cmdq_thread& thread = ctrl.threads[specifier[0]];
    // This reaches the hardware when start_thread() next starts the thread from idle; packets
    // appended to a running thread do not change its priority.
    thread.priority = specifier[1];
    return thread.chan;
}

Result<> create_channels(cmdq_ctrl& ctrl)
{
    ctrl.ops = &cmdq_mbox_chan_ops;
    ctrl.of_xlate = cmdq_xlate;
    ctrl.chans = TRY(devm_new_array<mbox_chan>(*ctrl.dev, ctrl.plat->thread_count));
    ctrl.threads = TRY(devm_new_array<cmdq_thread>(*ctrl.dev, ctrl.plat->thread_count));
    // Channel and thread share an index and point at each other: the thread reports completions
    // through `chan`, and the channel operations find the thread through `con_priv`. Thread 2, for
    // instance, has its registers at 0x200.
    for (u32 index = 0; index < ctrl.threads.size(); ++index) {
        cmdq_thread& thread = ctrl.threads[index];
        thread.offset = thread_base(index);
        thread.regs = ctrl.regs.at(thread.offset);
        thread.chan = &ctrl.chans[index];
        thread.chan->con_priv = &thread;
    }
    return {};
}

// Managed resources go in reverse, so the clocks are unprepared only after the channels have been shut
// down and the device has been suspended. That leaves nothing for a remove routine to do.
Result<> cmdq_probe(platform_device& dev)
{
    cmdq_ctrl& ctrl = *TRY(devm_new<cmdq_ctrl>(dev));
    ctrl.dev = &dev;
    ctrl.regs = TRY(devm_platform_ioremap_resource(dev, 0));
    ctrl.irq = TRY(platform_get_irq(dev, 0));
    ctrl.plat = device_get_match_data<gce_plat>(dev);
    if (!ctrl.plat) {
        dev_err(dev, "failed to get match data\n");
        return Error::einval;
    }
    // 24 threads give 0x00ffffff, and 32 give all bits.
    ctrl.irq_mask = Field{ctrl.plat->thread_count - 1, 0}.mask();
    dev_dbg(dev, "cmdq device: addr:0x%p, va:0x%p, irq:%d\n", &dev, &ctrl.regs, ctrl.irq);

    ctrl.clocks = TRY(Clocks::devm_get(dev, ctrl.plat->clock_count));
    // to_gce_address() keeps the low 32 bits after its shift, so shift 3 allows for 35 address
    // bits; higher ones would be lost.
    std::ignore = dma_set_coherent_mask(dev, 32 + ctrl.plat->shift);
    TRY(create_channels(ctrl));
    // Must precede the enabling of runtime power management, whose callbacks fetch the controller
    // from here.
    dev.driver_data = &ctrl;
    initialise_engine(ctrl);

    const IrqRequest request{.handler = cmdq_irq_handler,
                             .flags = IRQF_SHARED | IRQF_COND_ONESHOT,
                             .name = "mtk_cmdq",
                             .cookie = &ctrl};
    TRY_LOG(devm_request_threaded_irq(dev, ctrl.irq, request), dev, "failed to register ISR (%d)\n",
            try_errno);
    TRY(devm_pm_runtime_enable(dev));
    pm_runtime_use_autosuspend(dev, autosuspend_delay_ms);
    // Comes last, because a client may ask for a channel and send as soon as the controller is
    // registered.
    TRY_LOG(devm_mbox_controller_register(dev, ctrl), dev, "failed to register mailbox: %d\n", try_errno);
    return {};
}

Result<> cmdq_runtime_suspend(device& dev)
{
    auto& ctrl = *dev_get_drvdata<cmdq_ctrl>(dev);
    // The register write needs running clocks, so it goes before they are disabled; resume does
    // the two in the opposite order.
    write_gctl(ctrl, Ddr::released);
    ctrl.clocks->disable();
    return {};
}

Result<> cmdq_runtime_resume(device& dev)
{
    auto& ctrl = *dev_get_drvdata<cmdq_ctrl>(dev);
    TRY(ctrl.clocks->enable());
    write_gctl(ctrl, Ddr::wanted);
    return {};
}

Result<> cmdq_suspend(device& dev)
{
    auto& ctrl = *dev_get_drvdata<cmdq_ctrl>(dev);
    // Set before the power goes, so that a packet sent from here on triggers the warning in
    // cmdq_mbox_send_data().
    ctrl.suspended = true;
    if (std::ranges::any_of(ctrl.threads,
                            [](const cmdq_thread& thread) { return !thread.busy_tasks.empty(); }))
        dev_warn(dev, "exist running task(s) in suspend\n");
    return pm_runtime_force_suspend(dev);
}

Result<> cmdq_resume(device& dev)
{
    warn_on(!pm_runtime_force_resume(dev));
    dev_get_drvdata<cmdq_ctrl>(dev)->suspended = false;
    return {};
}

constexpr dev_pm_ops cmdq_pm_ops =
    system_sleep_pm_ops(cmdq_suspend, cmdq_resume, cmdq_runtime_suspend, cmdq_runtime_resume);

constexpr platform_driver cmdq_drv{
    .driver = {.name = "mtk_cmdq", .of_match_table = cmdq_of_ids, .pm = &cmdq_pm_ops},
    .probe = cmdq_probe,
};

} // namespace

MODULE(.description = "MediaTek GCE command-queue mailbox controller", .init = platform_driver_init<cmdq_drv>,
       .exit = platform_driver_exit<cmdq_drv>, .of_aliases = cmdq_of_ids);

} // namespace gce

// A client needs both values on a chip with an offset. On mt8196 the DMA address 0x1000 becomes
// (0x1000 + 0x80000000) >> 3, which is 0x10000200.
void cmdq_get_mbox_priv(const mbox_chan& chan, cmdq_mbox_priv& out)
{
    const gce::gce_plat& plat = *gce::controller_of(chan).plat;
    out = {.shift_pa = plat.shift, .mminfra_offset = plat.mminfra_offset};
}

u8 cmdq_get_shift_pa(const mbox_chan& chan)
{
    return gce::controller_of(chan).plat->shift;
}

} // namespace vestrel::kernel
