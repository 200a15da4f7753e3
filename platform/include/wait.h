// Wait queues: sleeping until another task or an interrupt has made a condition true.
#pragma once

#include <optional>

#include "platform/include/error.h"
#include "platform/include/time.h"

namespace vestrel::kernel {

struct wait_queue_head : Pinned {
    u64 wakeups = 0;
};

void wake_up(wait_queue_head&);

enum class Signals { ignore, interrupt };

/// Sleeps unless the queue has been woken since its count was `seen`, so no wake-up is lost between a
/// look at the condition and the sleep. Ends with etimedout at the deadline, erestartsys on a signal.
Result<> wait_for_wakeup(wait_queue_head&, u64 seen, Signals, std::optional<i64> deadline_ns);

template <class Condition>
Result<> wait_event(wait_queue_head& queue, Condition done, Signals signals, std::optional<i64> deadline_ns)
{
    for (u64 seen = queue.wakeups; !done(); seen = queue.wakeups) {
        if (auto woken = wait_for_wakeup(queue, seen, signals, deadline_ns); !woken)
            return done() ? Result<>{} : woken;
    }
    return {};
}

template <class Condition>
Result<> wait_event_interruptible(wait_queue_head& queue, Condition done)
{
    return wait_event(queue, done, Signals::interrupt, std::nullopt);
}

template <class Condition>
Result<> wait_event_timeout(wait_queue_head& queue, Condition done, u32 milliseconds)
{
    return wait_event(queue, done, Signals::ignore, ktime_get() + i64{milliseconds} * 1'000'000);
}

} // namespace vestrel::kernel
