// Delays and wait queues on the virtual clock. A sleep takes the shortest time that it may.

#include "platform/include/time.h"

#include "platform/host/tasks/scheduler.h"
#include "platform/include/wait.h"

namespace vestrel::kernel {

using namespace std::chrono_literals;

i64 ktime_get()
{
    return host::now().count();
}

u64 jiffies()
{
    return host::now() * HZ / 1s;
}

void udelay(u32 microseconds)
{
    host::spin_until([] { return false; }, microseconds * 1us);
}

void mdelay(u32 milliseconds)
{
    udelay(milliseconds * 1000);
}

void cpu_relax()
{
    // If it took no time, a loop that watches the clock would never end.
    udelay(1);
}

void usleep_range(u32 min_microseconds, u32)
{
    host::sleep_for(min_microseconds * 1us);
}

void msleep(u32 milliseconds)
{
    host::sleep_for(milliseconds * 1ms);
}

void yield()
{
    host::might_sleep("yield");
    host::settle();
}

void wake_up(wait_queue_head& queue)
{
    ++queue.wakeups;
    host::preemption_point();
}

Result<> wait_for_wakeup(wait_queue_head& queue, u64 seen, Signals signals, std::optional<i64> deadline_ns)
{
    const task_struct& task = host::current_task();
    const auto interrupted = [&] { return signals == Signals::interrupt && task.signal_pending; };
    std::optional<host::Duration> timeout;
    if (deadline_ns)
        timeout = host::Duration{*deadline_ns} - host::now();

    if (!host::sleep_until([&] { return queue.wakeups != seen || interrupted(); }, timeout))
        return Error::etimedout;
    return interrupted() ? Error::erestartsys : Error::none;
}

} // namespace vestrel::kernel
