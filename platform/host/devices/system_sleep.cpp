// Taking the whole machine to sleep and back, or down for good.

#include "platform/host/devices/device_private.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"
#include "platform/include/pm_runtime.h"

namespace vestrel::kernel::host {
namespace {

using Slot = dev_pm_ops::Operation dev_pm_ops::*;

struct Transition {
    Slot down;
    Slot up;
};

constexpr Transition transition(SleepKind kind)
{
    switch (kind) {
    case SleepKind::suspend:
        return {&dev_pm_ops::suspend, &dev_pm_ops::resume};
    case SleepKind::freeze:
        return {&dev_pm_ops::freeze, &dev_pm_ops::thaw};
    case SleepKind::poweroff:
        return {&dev_pm_ops::poweroff, &dev_pm_ops::restore};
    }
    std::unreachable();
}

struct Sleep : Service {
    /// Each has a usage reference throughout, so that runtime power management keeps out of the way.
    std::vector<DeviceRef> devices;
    /// Those from this index on are asleep.
    size_t first_asleep = 0;
    SleepKind kind = SleepKind::suspend;

    void prepare_tear_down() override { std::ignore = system_resume(kind); }
};

std::vector<DeviceRef> bound_devices()
{
    std::vector<DeviceRef> bound;
    for (device* dev : all_devices()) {
        if (dev->driver)
            bound.push_back(get_device(*dev));
    }
    return bound;
}

Result<> run(device& dev, Slot slot)
{
    const dev_pm_ops* ops = dev.driver ? dev.driver->pm : nullptr;
    return ops && ops->*slot ? (ops->*slot)(dev) : Result<>{};
}

} // namespace

Result<> system_suspend(SleepKind kind)
{
    auto& sleep = service<Sleep>();
    if (!sleep.devices.empty())
        return Error::ebusy;
    sleep.kind = kind;
    sleep.devices = bound_devices();
    for (const DeviceRef& dev : sleep.devices)
        ++dev->core->power.usage;

    for (sleep.first_asleep = sleep.devices.size(); sleep.first_asleep > 0; --sleep.first_asleep) {
        if (const auto down = run(*sleep.devices[sleep.first_asleep - 1], transition(kind).down); !down) {
            std::ignore = system_resume(kind);
            return down;
        }
    }
    return {};
}

Result<> system_resume(SleepKind kind)
{
    auto& sleep = service<Sleep>();
    const auto devices = std::exchange(sleep.devices, {});
    Result<> result;
    for (size_t i = sleep.first_asleep; i < devices.size(); ++i) {
        if (const auto up = run(*devices[i], transition(kind).up); result)
            result = up;
    }
    for (const DeviceRef& dev : devices)
        pm_runtime_put(*dev);
    return result;
}

// A usage reference that is never given back keeps runtime power management, such as an autosuspend
// that is still due, from reaching a device during or after its driver's shutdown.
void system_shutdown()
{
    const auto devices = bound_devices();
    for (auto dev = devices.rbegin(); dev != devices.rend(); ++dev) {
        ++(*dev)->core->power.usage;
        sleep_until([&] { return !(*dev)->core->power.changing; });
        if ((*dev)->driver && (*dev)->bus->shutdown)
            (*dev)->bus->shutdown(**dev);
    }
    Machine::current().switch_off();
}

} // namespace vestrel::kernel::host
