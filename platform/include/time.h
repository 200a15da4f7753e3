// Clocks of time, delays and polling.
#pragma once

#include "platform/include/error.h"

namespace vestrel::kernel {

/// Nanoseconds since boot.
i64 ktime_get();

/// Ticks since boot, HZ of them a second.
inline constexpr u32 HZ = 1000;
u64 jiffies();

/// These keep the processor, and so may be used in atomic context.
void udelay(u32 microseconds);
void mdelay(u32 milliseconds);
void cpu_relax();

/// These give it up.
void usleep_range(u32 min_microseconds, u32 max_microseconds);
void msleep(u32 milliseconds);
void yield();

struct Polling {
    /// The longest sleep between two looks; the shortest is a quarter of it and one more.
    u32 sleep_us;
    u64 timeout_us;
};

/// Waits for `done()`. Its last look comes after the time is up, so a long sleep fakes no time-out.
template <class Condition>
Result<> poll_until(Condition done, Polling polling)
{
    const i64 deadline = ktime_get() + static_cast<i64>(polling.timeout_us) * 1000;
    while (!done()) {
        if (ktime_get() > deadline)
            return done() ? Error::none : Error::etimedout;
        usleep_range(polling.sleep_us / 4 + 1, polling.sleep_us);
    }
    return {};
}

} // namespace vestrel::kernel
