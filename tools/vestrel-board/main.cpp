// vestrel-board: brings one simulated board up, shows what came of it, and takes it down again.

#include <iostream>
#include <stdexcept>

#include "sim/board.h"

namespace {

using namespace vestrel;
using namespace vestrel::kernel;

// Turns a board's name into a printed report and an exit code. `main` sorts out the command line
// and hands the name to `run_board`, which brings the board up, prints the log, the modules and
// the devices while all is still loaded, and only then finishes the board. Bindings and broken
// rules are both weighed in the result.
constexpr auto usage = R"(usage: vestrel-board BOARD
       vestrel-board --list

Brings up a simulated board: loads the modules that match it, prints the kernel log and what got
bound, then unloads everything. Exits with 1 if a device did not bind or a rule of the kernel was broken.
)";

/// Returns whether every device that has a driver is bound to it.
bool print_devices()
{
    bool all_bound = true;
    std::cout << "\nDevices:\n";
    for (const device* dev : host::all_devices()) {
        const Error result = host::probe_result(*dev);
        if (dev->driver) {
            std::cout << host::format("  %-36s %s\n", dev_name(*dev), dev->driver->name);
        } else if (host::has_matching_driver(*dev)) {
            // A device with neither a driver nor a matching one is left out of the list and does
            // not count against the result.
            std::cout << host::format("  %-36s not bound: ", dev_name(*dev)) << result << '\n';
            all_bound = false;
        }
    }
    return all_bound;
}

void print_modules()
{
    std::cout << "\nModules:\n";
    for (const module_info* module : host::loaded_modules())
        std::cout << host::format("  %-36s %s\n", module->name, module->description);
}

bool run_board(const std::string& name)
{
    sim::Board board{name};
    // Asked before bring-up, so that the error can name a module; only the first is named, however
    // many are missing.
    if (const auto missing = host::missing_modules(); !missing.empty())
        throw std::runtime_error("the module " + missing.front() + " is missing or cannot be loaded");
    if (const auto up = board.bring_up(); !up)
        throw std::runtime_error(name + " does not come up: " + host::name_of(up.error()));
    // Long enough for the slowest of the work that drivers leave running after their probe.
    host::sleep_for(std::chrono::seconds{2});

    std::cout << "Kernel log:\n";
    host::print_log(std::cout, LogLevel::info);
    print_modules();
    // Kept in a variable because the bindings have to be read before `finish` unloads everything,
    // while the return value also needs what `finish` finds.
    const bool all_bound = print_devices();
    std::cout << '\n';
    board.describe(std::cout);

    const auto violations = board.finish();
    for (const std::string& broken : violations)
        std::cout << "Rule broken: " << broken << '\n';
    if (violations.empty())
        std::cout << "All unloaded; no rule was broken.\n";
    return all_bound && violations.empty();
}

} // namespace

int main(int argc, char** argv)
{
    // Stays empty unless there is exactly one argument, so a bare call and one with two names both
    // end at the usage text and exit code 2.
    const std::string argument = argc == 2 ? argv[1] : "";
    if (argument == "--help") {
        std::cout << usage;
        return 0;
    }
    if (argument == "--list") {
        for (const std::string& name : sim::board_names())
            std::cout << name << '\n';
        return 0;
    }
    if (argument.empty() || argument.starts_with('-')) {
        std::cerr << usage;
        return 2;
    }

    try {
        return run_board(argument) ? 0 : 1;
    } catch (const std::runtime_error& error) {
        std::cerr << "vestrel-board: " << error.what() << '\n';
        return 1;
    }
}
