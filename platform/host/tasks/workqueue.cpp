// Work items. Each has a task for as long as it is waiting or running.

#include "platform/include/workqueue.h"

#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

struct workqueue_struct {
    const char* name;
};

namespace {

workqueue_struct system_queue{"events"};

struct Workers : host::Service {
    /// The items that have a task, and whether each is waiting for another run.
    std::map<work_struct*, bool> pending;
};

} // namespace

workqueue_struct* const system_percpu_wq = &system_queue;

bool queue_work_on(workqueue_struct* queue, work_struct& work)
{
    auto& pending = host::service<Workers>().pending;
    const auto [entry, is_new] = pending.try_emplace(&work, false);
    if (std::exchange(entry->second, true))
        return false;

    if (is_new) {
        host::spawn(queue->name, [&pending, &work] {
            while (std::exchange(pending.at(&work), false))
                work.function(work);
            pending.erase(&work);
        });
    }
    host::preemption_point();
    return true;
}

bool cancel_work_sync(work_struct& work)
{
    auto& pending = host::service<Workers>().pending;
    const bool was_pending = pending.contains(&work) && std::exchange(pending.at(&work), false);
    host::sleep_until([&] { return !pending.contains(&work); });
    return was_pending;
}

} // namespace vestrel::kernel
