// A window of 32-bit registers that remembers what is written and logs every access, and the interrupt
// output that usually goes with one. A model adds behaviour with hooks.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/hardware.h"
#include "sim/hardware/model.h"

namespace vestrel::sim {

struct Write {
    u32 offset;
    u32 value;

    bool operator==(const Write&) const = default;
};

std::ostream& operator<<(std::ostream&, const Write&);

struct Access {
    enum class Kind { read, write };

    Moment when;
    Kind kind;
    u32 offset;
    u32 value;
};

class RegisterBlock final : host::MmioTarget, Pinned {
public:
    /// Answers at an entry of the node's "reg", by index or by its name in "reg-names".
    explicit RegisterBlock(const device_node&, size_t index = 0);
    RegisterBlock(const device_node&, const std::string& name);

    /// The hardware's own view: nothing is logged and no hook runs. A register starts at 0.
    u32 operator[](u32 offset) const;
    void set(u32 offset, u32 value);
    void set_bits(u32 offset, u32 mask, bool on = true);
    /// As after a reset or a loss of power.
    void wipe();

    /// Runs after the value has been stored, and may store another. A later hook replaces an earlier.
    void on_write(u32 offset, std::function<void(u32 value, u32 previous)>);
    /// Gives what the driver reads.
    void on_read(u32 offset, std::function<u32()>);
    /// Runs after every write and its own hook.
    void on_any_write(std::function<void(u32 offset, u32 value)>);
    /// Makes an access a violation unless the condition holds: needs("its bus clock", ...).
    void needs(std::string what, std::function<bool()> condition);

    /// A byte access counts as one to a register of its own at that very offset.
    const std::vector<Access>& accesses() const { return accesses_; }
    std::vector<Write> writes() const;
    std::vector<u32> writes_to(u32 offset) const;
    void clear_log() { accesses_.clear(); }

private:
    u32 bus_read(u32 offset, unsigned width) override;
    void bus_write(u32 offset, u32 value, unsigned width) override;
    void check_needs() const;

    std::string name_;
    std::unordered_map<u32, u32> values_;
    std::map<u32, std::function<void(u32, u32)>> write_hooks_;
    std::map<u32, std::function<u32()>> read_hooks_;
    std::function<void(u32, u32)> any_write_hook_;
    std::map<std::string, std::function<bool()>> needs_;
    std::vector<Access> accesses_;
};

/// One source on an interrupt line.
class Interrupt : Pinned {
public:
    /// The first entry of the node's "interrupts"; without one, it is wired to nothing.
    explicit Interrupt(const device_node&);

    int number() const { return irq_; }
    bool asserted() const { return asserted_; }
    void set(bool asserted);
    void pulse();

private:
    int irq_ = 0;
    bool asserted_ = false;
};

} // namespace vestrel::sim
