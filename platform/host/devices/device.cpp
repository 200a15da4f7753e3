// The life of a device, and of the resources that its driver leaves in its care.

#include "platform/include/device.h"

#include <algorithm>

#include "platform/host/devices/device_private.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/log.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

struct Devices : host::Service {
    std::map<const device_private*, std::unique_ptr<device_private>> alive;

    void check_released() override
    {
        for (const auto& [key, core] : alive)
            host::violation("never given back: a reference to the device %s (%d)", core->name.c_str(),
                            core->references);
    }
};

/// A device may be named before it is initialised.
device_private& core_of(device& dev)
{
    if (!dev.core) {
        auto core = std::make_unique<device_private>();
        dev.core = core.get();
        host::service<Devices>().alive[dev.core] = std::move(core);
    }
    return *dev.core;
}

/// A release routine may itself add or release resources, so each is looked for afresh.
template <class Condition>
bool release_newest(device& dev, Condition wanted)
{
    auto& resources = dev.core->resources;
    const auto found = std::find_if(resources.rbegin(), resources.rend(), wanted);
    if (found == resources.rend())
        return false;
    const auto release = std::move(found->release);
    resources.erase(std::next(found).base());
    release();
    return true;
}

} // namespace

void device_initialize(device& dev)
{
    core_of(dev).references = 1;
}

void dev_set_name(device& dev, const char* format, ...)
{
    core_of(dev).name = FORMAT_ARGUMENTS(format);
}

const char* dev_name(const device& dev)
{
    return dev.core ? dev.core->name.c_str() : "(unnamed)";
}

DeviceRef get_device(device& dev)
{
    if (!dev.core || dev.core->references == 0)
        host::panic("a reference is taken to a device that is not alive");
    ++dev.core->references;
    return DeviceRef{&dev};
}

void put_device(device* dev)
{
    if (!dev->core || dev->core->references == 0) {
        host::violation("given back but not taken: a reference to a device");
        return;
    }
    if (--dev->core->references > 0)
        return;

    host::devres_release_group(*dev, host::all_resources);
    host::service<Devices>().alive.erase(std::exchange(dev->core, nullptr));
    if (dev->release)
        dev->release(*dev);
}

Result<> devm_add_action_or_reset(device& dev, void (*action)(void*), void* data)
{
    const Result<> recorded = host::fault_point("add_action_or_reset", Error::enomem, dev_name(dev));
    if (recorded)
        host::devres_add(dev, [action, data] { action(data); });
    else
        action(data);
    return recorded;
}

namespace host {

void devres_add(device& dev, std::function<void()> release, const void* key)
{
    might_sleep("a managed resource");
    dev.core->resources.push_back({dev.core->next_resource_serial++, std::move(release), key});
}

bool devres_release(device& dev, const void* key)
{
    return release_newest(dev, [&](const auto& resource) { return resource.key == key; });
}

DevresGroup devres_open_group(device& dev)
{
    return {dev.core->next_resource_serial, all_resources.end};
}

void devres_close_group(device& dev, DevresGroup& group)
{
    group.end = dev.core->next_resource_serial;
}

void devres_release_group(device& dev, DevresGroup group)
{
    const auto in_group = [&](const auto& resource) {
        return resource.serial >= group.first && resource.serial < group.end;
    };
    while (release_newest(dev, in_group)) {
    }
}

} // namespace host
} // namespace vestrel::kernel
