#include "sim/hardware/register_block.h"

#include <ostream>

namespace vestrel::sim {

std::ostream& operator<<(std::ostream& out, const Write& write)
{
    return out << host::format("%#x = %#x", write.offset, write.value);
}

RegisterBlock::RegisterBlock(const device_node& node, size_t index) : name_(node.path)
{
    // A board may lack the window, to see what the driver makes of that.
    if (const auto window = host::address_range(&node, index))
        host::attach_mmio(*window, *this);
}

RegisterBlock::RegisterBlock(const device_node& node, const std::string& name)
    : RegisterBlock(
          node, of_property_match_string(&node, "reg-names", name.c_str()).value_or(node.cells("reg").size()))
{}

u32 RegisterBlock::operator[](u32 offset) const
{
    const auto found = values_.find(offset);
    return found == values_.end() ? 0 : found->second;
}

void RegisterBlock::set(u32 offset, u32 value)
{
    values_[offset] = value;
}

void RegisterBlock::set_bits(u32 offset, u32 mask, bool on)
{
    set(offset, on ? (*this)[offset] | mask : (*this)[offset] & ~mask);
}

void RegisterBlock::wipe()
{
    values_.clear();
}

void RegisterBlock::on_write(u32 offset, std::function<void(u32, u32)> hook)
{
    write_hooks_[offset] = std::move(hook);
}

void RegisterBlock::on_read(u32 offset, std::function<u32()> hook)
{
    read_hooks_[offset] = std::move(hook);
}

void RegisterBlock::on_any_write(std::function<void(u32, u32)> hook)
{
    any_write_hook_ = std::move(hook);
}

void RegisterBlock::needs(std::string what, std::function<bool()> condition)
{
    needs_[std::move(what)] = std::move(condition);
}

std::vector<Write> RegisterBlock::writes() const
{
    std::vector<Write> found;
    for (const Access& access : accesses_) {
        if (access.kind == Access::Kind::write)
            found.push_back({access.offset, access.value});
    }
    return found;
}

std::vector<u32> RegisterBlock::writes_to(u32 offset) const
{
    std::vector<u32> values;
    for (const Write& write : writes()) {
        if (write.offset == offset)
            values.push_back(write.value);
    }
    return values;
}

u32 RegisterBlock::bus_read(u32 offset, unsigned)
{
    check_needs();
    const auto hook = read_hooks_.find(offset);
    const u32 value = hook == read_hooks_.end() ? (*this)[offset] : hook->second();
    accesses_.push_back({Moment::now(), Access::Kind::read, offset, value});
    return value;
}

void RegisterBlock::bus_write(u32 offset, u32 value, unsigned)
{
    check_needs();
    accesses_.push_back({Moment::now(), Access::Kind::write, offset, value});
    // Drivers clear thousands of registers that were never set, and those need no entry.
    const u32 previous = (*this)[offset];
    if (value != previous)
        values_[offset] = value;
    if (const auto hook = write_hooks_.find(offset); hook != write_hooks_.end())
        hook->second(value, previous);
    if (any_write_hook_)
        any_write_hook_(offset, value);
}

void RegisterBlock::check_needs() const
{
    for (const auto& [what, condition] : needs_) {
        if (!condition())
            host::violation("%s is accessed without %s", name_.c_str(), what.c_str());
    }
}

Interrupt::Interrupt(const device_node& node)
{
    if (const auto cells = node.cells("interrupts"); cells.size() >= 2) {
        irq_ = static_cast<int>(cells[0]);
        host::set_interrupt_trigger(irq_, cells[1]);
    }
}

void Interrupt::set(bool asserted)
{
    if (std::exchange(asserted_, asserted) == asserted)
        return;
    if (asserted)
        host::assert_interrupt(irq_);
    else
        host::deassert_interrupt(irq_);
}

void Interrupt::pulse()
{
    host::pulse_interrupt(irq_);
}

} // namespace vestrel::sim
