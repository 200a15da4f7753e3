// Hot-plug sensing of the second-generation transmitter. The sources stay masked from the first
// interrupt until the lines have had time to settle, so a burst makes one event.
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

constexpr u32 debounce_ms = 30;

// The presence bit counts only while the hot-plug bit is set. With hot-plug at 0 the result is
// absent, whatever presence says.
HpdState read_hpd_state(regmap& regs)
{
    const u32 status = regs.read(link_status::reg);
    if (!link_status::hot_plug.from(status))
        return HpdState::absent;
    return link_status::presence.from(status) ? HpdState::present : HpdState::hot_plug_only;
}

} // namespace

void silence_interrupts(mdhdmi_tx& tx)
{
    regmap& regs = *tx.regs;
    // Sources are masked before old events are cleared, so no new one can raise the line in
    // between. The clear bits are set and then put back to 0, as in the handler.
    regs.write(interrupts::enable, 0);
    regs.write(interrupts::enable2, 0);
    regs.write(interrupts::clear, interrupts::all);
    regs.write(interrupts::clear2, interrupts::all2);
    regs.write(interrupts::clear, 0);
    regs.write(interrupts::clear2, 0);
}

void watch_hot_plug(mdhdmi_tx& tx, bool on)
{
    tx.regs->update(interrupts::enable, interrupts::hot_plug(on ? interrupts::hot_plug.max() : 0));
}

void __mdhdmi2_isr_thread(mdhdmi_tx& tx)
{
    const HpdState state = read_hpd_state(*tx.regs);
    if (state != tx.hpd) {
        // Stored before the event is sent, because the DRM helper calls detect, which reads this
        // value.
        tx.hpd = state;
        if (drm_device* drm = display_of(tx))
            drm_helper_hpd_irq_event(*drm);
    }
    // Also needed when nothing changed, since the handler masked the source and no later event
    // would arrive.
    watch_hot_plug(tx, true);
}

irqreturn_t mdhdmi2_isr(int, void* cookie)
{
    mdhdmi_tx& tx = tx_of(cookie);
    if (!tx.regs->read_field(interrupts::status, interrupts::hot_plug))
        return IRQ_HANDLED;
    // The line is level-triggered, so it must fall before the handler returns or the interrupt
    // would fire again at once. The thread takes the mask off.
    watch_hot_plug(tx, false);
    tx.regs->write(interrupts::clear, interrupts::hot_plug.mask());
    tx.regs->write(interrupts::clear, 0);
    return IRQ_WAKE_THREAD;
}

irqreturn_t mdhdmi2_isr_thread(int, void* cookie)
{
    // Sleeping is allowed here, in the thread, but not in the handler.
    msleep(debounce_ms);
    __mdhdmi2_isr_thread(tx_of(cookie));
    return IRQ_HANDLED;
}

} // namespace vestrel::kernel::mediatek::v2
