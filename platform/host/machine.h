// The host side of the kernel layer: one simulated machine at a time, the services that make it up, and
// the record of the rules that were broken on it. Modules never see any of platform/host.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/include/error.h"

namespace vestrel::kernel {
std::ostream& operator<<(std::ostream&, Error);
} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// The state of one kernel service, made on first use and gone with its machine.
class Service : Pinned {
public:
    virtual ~Service() = default;

    /// What user space would do before the drivers are unbound, such as closing its files.
    virtual void prepare_tear_down() {}
    /// Called when all is unloaded: whatever is still held is reported with `violation`.
    virtual void check_released() {}
    /// What the drivers have brought up, for a person to read.
    virtual void describe(std::ostream&) const {}
};

class Machine : Pinned {
public:
    /// Seed 0 runs everything in its natural order; any other picks one interleaving.
    explicit Machine(u32 seed = 0);
    ~Machine();

    static Machine& current();
    u32 seed() const { return seed_; }

    /// Unbinds every device, newest first, and unloads every module.
    void tear_down();
    /// Tears down, checks that nothing is left, and returns every rule broken since the start.
    std::vector<std::string> finish();
    void describe(std::ostream&) const;
    /// After a shutdown, what the drivers still hold no longer counts against them.
    void switch_off() { switched_off_ = true; }

    void record_violation(std::string);
    /// For a test that breaks a rule on purpose.
    std::vector<std::string> take_violations();

    template <std::derived_from<Service> T>
    T& service()
    {
        static const size_t slot = new_slot();
        if (slot >= slots_.size() || !slots_[slot])
            install(slot, std::make_unique<T>());
        return static_cast<T&>(*slots_[slot]);
    }

private:
    static size_t new_slot();
    void install(size_t slot, std::unique_ptr<Service>);

    u32 seed_;
    bool switched_off_ = false;
    bool finished_ = false;
    std::vector<Service*> slots_;
    std::vector<std::unique_ptr<Service>> services_;
    std::vector<std::string> violations_;
};

template <class T>
T& service()
{
    return Machine::current().service<T>();
}

/// As in "-EINVAL".
std::string name_of(Error);

/// Formats as the kernel log does.
[[gnu::format(printf, 1, 2)]] std::string format(const char* format, ...);

/// Notes a broken rule. The run goes on, and fails at its end.
[[gnu::format(printf, 1, 2)]] void violation(const char* format, ...);
/// Ends the process with the log and the seed: for a state from which the run cannot go on.
[[noreturn, gnu::format(printf, 1, 2)]] void panic(const char* format, ...);

/// Counts what is taken and given back, by description. Giving back what was not taken is a
/// violation, and so is whatever is still taken at the end.
void taken(const std::string& what);
bool given_back(const std::string& what);
int count_taken(const std::string& what);

} // namespace vestrel::kernel::host
