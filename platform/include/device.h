// The driver core: devices, drivers, and the resources that go when a driver lets go of its device.
#pragma once

#include <span>

#include "base/owner.h"
#include "platform/include/error.h"
#include "platform/include/log.h"
#include "platform/include/memory.h"
#include "platform/include/of.h"

namespace vestrel::kernel {

struct bus_type;
struct device;
struct device_private;

/// An empty slot is skipped.
struct dev_pm_ops {
    using Operation = Result<> (*)(device&);

    Operation suspend = nullptr;
    Operation resume = nullptr;
    Operation freeze = nullptr;
    Operation thaw = nullptr;
    Operation poweroff = nullptr;
    Operation restore = nullptr;
    Operation runtime_suspend = nullptr;
    Operation runtime_resume = nullptr;
};

/// One pair of routines for every system sleep transition and, optionally, one for runtime power.
constexpr dev_pm_ops system_sleep_pm_ops(dev_pm_ops::Operation suspend, dev_pm_ops::Operation resume,
                                         dev_pm_ops::Operation runtime_suspend = nullptr,
                                         dev_pm_ops::Operation runtime_resume = nullptr)
{
    return {suspend, resume, suspend, resume, suspend, resume, runtime_suspend, runtime_resume};
}

/// What the drivers of all buses have in common; each bus's record holds one as its member `driver`.
struct device_driver {
    const char* name;
    std::span<const of_device_id> of_match_table = {};
    const dev_pm_ops* pm = nullptr;
};

/// Reached through pm_wakeup.h.
struct dev_sleep_info {
    bool can_wakeup = false;
    bool wakeup_enabled = false;
    bool async_suspend = false;
    u32 wakeup_events = 0;
};

/// Each kind of device derives from this or holds one. It counts from device_initialize on, and lives
/// until its last reference goes, when `release` is called.
struct device : Pinned {
    device* parent = nullptr;
    device_node* of_node = nullptr;
    const bus_type* bus = nullptr;
    const device_driver* driver = nullptr;
    /// The bound driver's own; the core clears it when the driver lets go.
    void* driver_data = nullptr;
    const void* platform_data = nullptr;
    void (*release)(device&) = nullptr;
    dev_sleep_info sleep;
    device_private* core = nullptr;
};

void put_device(device*);
using DeviceRef = Owner<device, put_device>;
DeviceRef get_device(device&);

/// Gives the device its first reference, which put_device drops.
void device_initialize(device&);
[[gnu::format(printf, 2, 3)]] void dev_set_name(device&, const char* format, ...);
const char* dev_name(const device&);

template <class T>
T* dev_get_drvdata(const device& dev)
{
    return static_cast<T*>(dev.driver_data);
}

/// The record of the row by which the device matched its driver, or null.
template <class T>
const T* device_get_match_data(const device& dev)
{
    const of_device_id* row = of_match_node(dev.driver->of_match_table, dev.of_node);
    return row ? static_cast<const T*>(row->data) : nullptr;
}

/// For a consumer that borrows what the supplier's driver owns: it is unbound before the supplier is, and
/// then probed again as if it had deferred. The link is a managed resource of the consumer.
Result<> devm_device_link_add(device& consumer, device& supplier);

/// Has `action(data)` run when the driver lets go of the device, newest first; or at once, on failure.
Result<> devm_add_action_or_reset(device&, void (*action)(void*), void* data);

/// The same for a routine that takes a reference: devm_add_action_or_reset<i2c_del_adapter>(dev, adapter).
template <auto action, class T>
Result<> devm_add_action_or_reset(device& dev, T& object)
{
    return devm_add_action_or_reset(dev, [](void* data) { action(*static_cast<T*>(data)); }, &object);
}

/// Hands what an owner holds over to the device.
template <class T, auto release>
Result<T*> devm_adopt(device& dev, Owner<T, release> owner)
{
    T* object = owner.release();
    TRY(devm_add_action_or_reset(dev, [](void* data) { release(static_cast<T*>(data)); }, object));
    return object;
}

/// A zeroed object that is destroyed when the driver lets go of the device.
template <class T, class... Arguments>
Result<T*> devm_new(device& dev, Arguments&&... arguments)
{
    return devm_adopt(dev, TRY(make_box<T>(std::forward<Arguments>(arguments)...)));
}

template <class T>
Result<std::span<T>> devm_new_array(device& dev, size_t count)
{
    return TRY(devm_new<Array<T>>(dev, TRY(Array<T>::allocate(count))))->span();
}

} // namespace vestrel::kernel
