// The TOP block of the Amlogic HDMI transmitter.
#include "sim/hardware/amlogic/hdmi.h"

#include "sim/hardware/supplies.h"

namespace vestrel::sim {
namespace {

// Routes bus accesses to two register sets, TOP's and the transmitter's, and merges their
// interrupts into one line. The G12A maps both sets directly, while the others go through an
// address and data port for each. Cable changes and the transmitter's interrupt end in
// update_interrupt_line(), as do TOP writes, so the line follows both status and mask.
constexpr u32 interrupt_mask = 0x3, pending = 0x4, acknowledge = 0x5, cable_status = 0xe;
constexpr u32 rise = 0x2, fall = 0x4;

const ModelFor<AmlogicHdmi> hdmi_model{"amlogic,meson-gxbb-dw-hdmi", "amlogic,meson-gxl-dw-hdmi",
                                       "amlogic,meson-gxm-dw-hdmi", "amlogic,meson-g12a-dw-hdmi"};

} // namespace

AmlogicHdmi::AmlogicHdmi(device_node& node) : HdmiTransmitter(node), registers(node), interrupt_(node)
{
    const Reader top_reader = [this](u32 reg) { return read_top(reg); };
    const Writer top_writer = [this](u32 reg, u32 value) { write_top(reg, value); };
    const Reader core_reader = [this](u32 reg) { return read_transmitter(reg); };
    const Writer core_writer = [this](u32 reg, u32 value) { write_transmitter(reg, value); };

    if (of_device_is_compatible(&node, "amlogic,meson-g12a-dw-hdmi")) {
        map(0, register_count, 1, core_reader, core_writer);
        // TOP registers are four bytes apart here: cable_status, number 0xe, is at 0x8038.
        map(0x8000, top_.size(), 4, top_reader, top_writer);
    } else {
        add_port(top_port_, 0x00, top_reader, top_writer);
        add_port(core_port_, 0x10, core_reader, core_writer);
    }

    if (const Clock* bus = clock_of(node, "iahb"))
        registers.needs("its bus clock", [bus] { return bus->on(); });
    if (Reset* reset = reset_of(node, "hdmitx")) {
        reset->watch([this](bool asserted) {
            if (asserted)
                wipe();
        });
    }
}

void AmlogicHdmi::map(u32 offset, u32 count, u32 stride, const Reader& read, const Writer& write)
{
    for (u32 reg = 0; reg < count; ++reg) {
        // The handlers capture by value because the reader and writer they are given are locals of
        // the constructor.
        registers.on_read(offset + reg * stride, [=] { return read(reg); });
        registers.on_write(offset + reg * stride, [=](u32 value, u32) { write(reg, value); });
    }
}

void AmlogicHdmi::add_port(Port& port, u32 offset, const Reader& read, const Writer& write)
{
    registers.on_write(offset, [&port](u32 address, u32) {
        // The address is taken only if the write just before it carried the same value; any data
        // access in between breaks the pair.
        if (std::exchange(port.written, address) == address)
            port.address = address;
    });
    registers.on_read(offset + 4, [&port, read] {
        port.written.reset();
        // Reads lag by one: after selecting register 5, the first read returns the older fetch and
        // the second returns register 5.
        return std::exchange(port.fetched, read(port.address));
    });
    registers.on_write(offset + 4, [&port, write](u32 value, u32) {
        port.written.reset();
        write(port.address, value);
    });
}

u32 AmlogicHdmi::read_top(u32 reg)
{
    if (reg == cable_status)
        return plugged();
    // Pending is computed, so a value written to it is stored but never read back here.
    return reg == pending ? interrupt_status() : top_.at(reg);
}

void AmlogicHdmi::write_top(u32 reg, u32 value)
{
    top_writes_.push_back({reg, value});
    top_.at(reg) = value;
    // Ones clear cable edges only. The transmitter's bit 0 stays until the transmitter itself
    // drops its interrupt.
    if (reg == acknowledge)
        cable_edges_ &= ~value;
    update_interrupt_line();
}

u32 AmlogicHdmi::interrupt_status() const
{
    return cable_edges_ | u32{core_interrupts_};
}

void AmlogicHdmi::update_interrupt_line()
{
    interrupt_.set(interrupt_status() & top_[interrupt_mask]);
}

void AmlogicHdmi::transmitter_interrupt(bool asserted)
{
    core_interrupts_ = asserted;
    update_interrupt_line();
}

void AmlogicHdmi::cable_changed(bool now_plugged)
{
    // Edges accumulate until acknowledged, so a quick unplug and replug leaves both bits set.
    cable_edges_ |= now_plugged ? rise : fall;
    update_interrupt_line();
}

void AmlogicHdmi::wipe()
{
    registers.wipe();
    top_ = {};
    cable_edges_ = 0;
    wipe_transmitter();
    // The line is worked out last, from the cleared mask. The log of TOP writes is kept.
    update_interrupt_line();
}

} // namespace vestrel::sim
