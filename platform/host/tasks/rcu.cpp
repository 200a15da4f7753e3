// Read-side sections and the grace periods that wait for them.
#include "platform/include/rcu.h"

#include <vector>

#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

struct Readers : host::Service {
    struct Section {
        const RcuReadGuard* guard;
        // Numbers start at 1 and rise along `open`, so the front is the oldest section still
        // running.
        u64 number;
    };

    /// Oldest first.
    std::vector<Section> open;
    u64 begun = 0;
};

} // namespace

RcuReadGuard::RcuReadGuard()
{
    auto& readers = host::service<Readers>();
    readers.open.push_back({this, ++readers.begun});
    ++host::current_task().atomic_depth;
}

RcuReadGuard::~RcuReadGuard()
{
    --host::current_task().atomic_depth;
    // Sections of different tasks may end in any order, so the entry is found by its guard.
    std::erase_if(host::service<Readers>().open, [&](const auto& section) { return section.guard == this; });
}

void synchronize_rcu()
{
    host::might_sleep("synchronize_rcu");
    const auto& readers = host::service<Readers>();
    const u64 newest = readers.begun;
    // With newest at 5 and sections 4 and 6 open, the wait ends once 4 has gone; 6 began after the
    // call.
    host::sleep_until([&] { return readers.open.empty() || readers.open.front().number > newest; });
}

} // namespace vestrel::kernel
