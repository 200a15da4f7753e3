// What the layer keeps for every device, shared by the services that make up the driver core.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/tasks/scheduler.h"
#include "platform/include/device.h"

namespace vestrel::kernel {

struct device_private {
    struct Resource {
        u64 serial;
        std::function<void()> release;
        const void* key;
    };

    struct RuntimePower {
        int usage = 0;
        int disable_depth = 1;
        bool active = false;
        bool changing = false;
        bool resume_after_sleep = false;
        host::Duration autosuspend_delay{};
        host::Duration last_busy{};
        /// Suspends the device once it has been idle for long enough.
        host::Task idler;
    };

    std::string name;
    int references = 0;

    /// Its place among all binds; 0 while it has no driver, or its probe is still running.
    u64 bind_serial = 0;
    Error probe_result = Error::enodev;
    std::vector<Resource> resources;
    u64 next_resource_serial = 0;
    /// Those that have to be unbound before it, once for each link.
    std::vector<device*> consumers;

    RuntimePower power;
    unsigned dma_bits = 32;
    unsigned coherent_dma_bits = 32;
    u32 largest_dma_segment = 64 * KiB;
};

namespace host {

/// Checks that a driver which has let go has left runtime power management as it found it.
void reset_runtime_power(device&);

} // namespace host
} // namespace vestrel::kernel
