/*
 * Runs the life of the one machine: the constructor claims the global pointer, services are
 * installed on first use, and finish tears everything down and hands out the violations. services_
 * owns the services in order of creation and is walked backwards on the way down, while slots_
 * only finds them by type. A violation is stored and the run continues; a panic prints what is
 * known and aborts.
 */
#include "platform/host/machine.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "platform/host/devices/driver_core.h"
#include "platform/host/log.h"
#include "platform/host/modules.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel::host {
namespace {

Machine* current_machine = nullptr;

struct Ledger : Service {
    // An entry stays after its count returns to zero, and check_released passes over it.
    std::map<std::string, int> counts;

    void check_released() override
    {
        for (const auto& [what, count] : counts) {
            if (count)
                violation("never given back: %s (%d)", what.c_str(), count);
        }
    }
};

} // namespace

Machine::Machine(u32 seed) : seed_(seed)
{
    if (current_machine)
        panic("there can be only one machine at a time");
    current_machine = this;
    // Made first, the scheduler goes last, after every service that has a timer.
    current_task();
}

Machine::~Machine()
{
    // Does the tear-down if nobody called finish before; the violations it returns are dropped
    // here.
    finish();
    while (!services_.empty()) {
        // Destroyed at the end of each pass, newest first, when its slot is already null, so a
        // lookup from its destructor cannot find the dying object. The global pointer is cleared
        // only after the loop, as destructors may still need the machine.
        const auto going = std::move(services_.back());
        services_.pop_back();
        std::ranges::replace(slots_, going.get(), nullptr);
    }
    current_machine = nullptr;
}

Machine& Machine::current()
{
    if (!current_machine)
        panic("a kernel service was called without a machine");
    return *current_machine;
}

size_t Machine::new_slot()
{
    // Shared by all machines of the process: a type keeps its slot number from one machine to the
    // next.
    static size_t count = 0;
    return count++;
}

void Machine::install(size_t slot, std::unique_ptr<Service> service)
{
    // Services may be first used in any order: if slot 5 comes first, slots 0 to 4 are filled with
    // null.
    slots_.resize(std::max(slots_.size(), slot + 1));
    slots_[slot] = service.get();
    services_.push_back(std::move(service));
}

void Machine::tear_down()
{
    // Goes by index because a service may install another one here, which can reallocate the
    // vector.
    for (size_t i = services_.size(); i-- > 0;)
        services_[i]->prepare_tear_down();
    settle();
    // Devices are unbound while the modules are still loaded, and the settle at the end comes
    // after all removals.
    unbind_all();
    unload_all_modules();
    depopulate_platform_devices();
    settle();
}

std::vector<std::string> Machine::finish()
{
    // Set before the work starts, so the destructor does not repeat a tear-down that a caller has
    // already done.
    if (std::exchange(finished_, true))
        return take_violations();

    // After a switch-off the log is still checked, but check_released is not called.
    if (switched_off_) {
        check_log();
        auto while_on = take_violations();
        // Only to get the host's memory back: no driver expects to be removed after its shutdown.
        tear_down();
        violations_.clear();
        return while_on;
    }

    tear_down();
    // Has to follow the tear-down, which is when drivers give things back. The log is checked
    // last, so it includes messages from the tear-down.
    for (size_t i = services_.size(); i-- > 0;)
        services_[i]->check_released();
    check_log();
    return take_violations();
}

void Machine::describe(std::ostream& out) const
{
    for (size_t i = 0; i < services_.size(); ++i)
        services_[i]->describe(out);
}

void Machine::record_violation(std::string text)
{
    // The same text is kept once, so a rule broken in a loop does not flood the result; after
    // take_violations it can be recorded again.
    if (std::ranges::find(violations_, text) == violations_.end())
        violations_.push_back(std::move(text));
}

std::vector<std::string> Machine::take_violations()
{
    return std::exchange(violations_, {});
}

void violation(const char* format, ...)
{
    Machine::current().record_violation(FORMAT_ARGUMENTS(format));
}

void panic(const char* format, ...)
{
    const std::string reason = FORMAT_ARGUMENTS(format);
    // Tested directly, because Machine::current would itself panic when there is no machine.
    if (current_machine) {
        print_log(std::cerr, LogLevel::info);
        for (const std::string& broken : current_machine->take_violations())
            std::cerr << "violation: " << broken << '\n';
        std::cerr << "seed " << current_machine->seed() << '\n';
    }
    std::cerr << "panic: " << reason << '\n';
    std::abort();
}

void taken(const std::string& what)
{
    ++service<Ledger>().counts[what];
}

bool given_back(const std::string& what)
{
    int& count = service<Ledger>().counts[what];
    // An unknown description starts at 0 and is refused too, so counts never go negative. Taken
    // twice and given back once leaves 1, which check_released reports.
    if (count == 0) {
        violation("given back but not taken: %s", what.c_str());
        return false;
    }
    --count;
    return true;
}

int count_taken(const std::string& what)
{
    return service<Ledger>().counts[what];
}

} // namespace vestrel::kernel::host
