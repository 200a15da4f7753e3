// A device's part in system sleep: whether it can wake the system, and its reports of a reason to.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

inline bool device_can_wakeup(const device& dev)
{
    return dev.sleep.can_wakeup;
}

/// It can, and user space lets it.
inline bool device_may_wakeup(const device& dev)
{
    return dev.sleep.can_wakeup && dev.sleep.wakeup_enabled;
}

inline void device_set_wakeup_capable(device& dev, bool capable)
{
    dev.sleep.can_wakeup = capable;
}

/// Lets the device suspend and resume at the same time as those that it does not depend on.
inline void device_enable_async_suspend(device& dev)
{
    dev.sleep.async_suspend = true;
}

/// Counts only for a device that may wake the system. It aborts no suspend that is under way.
inline void pm_wakeup_dev_event(device& dev)
{
    if (device_may_wakeup(dev))
        __atomic_add_fetch(&dev.sleep.wakeup_events, 1, __ATOMIC_RELAXED);
}

} // namespace vestrel::kernel
