// The register bus: mappings, each checked against its window, and the hardware that answers them.

#include "platform/include/mmio.h"

#include <deque>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/hardware.h"
#include "platform/host/io/hold_points.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

// What an Mmio points to. Releasing the device only clears `mapped`; the entry itself stays.
struct io_mapping {
    resource window;
    bool mapped = true;
};

namespace {

struct Attachment {
    resource window;
    host::MmioTarget* target;
};

struct RegisterBus : host::Service {
    std::vector<Attachment> hardware;
    /// Kept after they are unmapped, so that a late access is a violation and not a crash.
    std::deque<io_mapping> mappings;
};

struct Destination {
    // A null target marks a refused access: the read then gives 0 and the write is dropped.
    host::MmioTarget* target = nullptr;
    u32 offset = 0;
};

// Turns an offset in a mapping into a target and the offset within that target's own window. With
// a mapping at 0x1000 and hardware attached at 0xf00, offset 0x10 is address 0x1010 and reaches
// the target as 0x110.
Destination route(const io_mapping* mapping, u32 offset, unsigned width)
{
    // Comes before the check of `mapped`, so that an unmapping that happens here is noticed.
    host::preemption_point();
    if (!mapping || !mapping->mapped) {
        host::violation("access to register %#x of a window that is not mapped", offset);
        return {};
    }
    const u64 address = mapping->window.start + offset;
    // The window's end is inclusive: in 0x1000 to 0x10ff a four-byte access at 0x10fc ends on
    // 0x10ff and passes. Alignment is that of the full address, not of the offset.
    if (address + width - 1 > mapping->window.end || address % width) {
        host::violation("access to register %#x, misaligned or outside its window at %#lx", offset,
                        mapping->window.start);
        return {};
    }
    // The first match in order of attachment answers.
    for (const auto& [window, target] : host::service<RegisterBus>().hardware) {
        if (address >= window.start && address <= window.end)
            return {target, static_cast<u32>(address - window.start)};
    }
    host::violation("no hardware answers at %#lx", address);
    return {};
}

u32 bus_read(const io_mapping* mapping, u32 offset, unsigned width)
{
    // Counted before routing, so refused accesses count as well.
    ++host::current_task().register_accesses;
    const Destination to = route(mapping, offset, width);
    const u32 value = to.target ? to.target->bus_read(to.offset, width) : 0;
    host::register_accessed();
    return value;
}

void bus_write(const io_mapping* mapping, u32 offset, u32 value, unsigned width)
{
    ++host::current_task().register_accesses;
    if (const Destination to = route(mapping, offset, width); to.target)
        to.target->bus_write(to.offset, value, width);
    host::register_accessed();
}

} // namespace

u32 Mmio::read(Register reg) const
{
    return bus_read(mapping_, base_ + reg.offset, sizeof(u32));
}

void Mmio::write_word(Register reg, u32 value) const
{
    bus_write(mapping_, base_ + reg.offset, value, sizeof(u32));
}

u8 Mmio::read_byte(u32 offset) const
{
    return bus_read(mapping_, base_ + offset, sizeof(u8));
}

void Mmio::write_byte(u32 offset, u8 value) const
{
    bus_write(mapping_, base_ + offset, value, sizeof(u8));
}

Result<Mmio> devm_ioremap(device& dev, resource window)
{
    TRY(host::fault_point("ioremap", Error::enomem, dev_name(dev)));
    // Adding to the end of a deque leaves the other elements where they are, so earlier Mmio
    // pointers and the reference captured below stay valid.
    io_mapping& mapping = host::service<RegisterBus>().mappings.emplace_back(window);
    host::devres_add(dev, [&mapping] { mapping.mapped = false; });
    return Mmio{&mapping};
}

Mmio host::map_for_good(resource window)
{
    // With no release action, this window stays mapped as long as the bus exists.
    return Mmio{&service<RegisterBus>().mappings.emplace_back(window)};
}

u64 host::register_accesses()
{
    return current_task().register_accesses;
}

void host::attach_mmio(resource window, MmioTarget& target)
{
    service<RegisterBus>().hardware.push_back({window, &target});
}

} // namespace vestrel::kernel
