// Bringing devices and drivers together: matching, probing, deferral and unbinding.

#include "platform/host/devices/driver_core.h"

#include <algorithm>

#include "platform/host/devices/device_private.h"
#include "platform/host/faults.h"
#include "platform/host/machine.h"

namespace vestrel::kernel::host {
namespace {

struct Registration {
    const bus_type* bus;
    const device_driver* driver;
};

struct DriverCore : Service {
    std::vector<device*> devices;
    std::vector<Registration> drivers;
    u64 binds = 0;
    int probes_running = 0;

    void check_released() override
    {
        if (!drivers.empty())
            violation("a driver outlives its module");
    }
};

bool is_added(const device& dev)
{
    return std::ranges::count(service<DriverCore>().devices, &dev) > 0;
}

/// Probes add and remove devices, so a walk holds on to those that it set out to visit.
std::vector<DeviceRef> hold_devices()
{
    std::vector<DeviceRef> held;
    for (device* dev : service<DriverCore>().devices)
        held.push_back(get_device(*dev));
    return held;
}

void forget_driver(device& dev)
{
    devres_release_group(dev, all_resources);
    reset_runtime_power(dev);
    dev.driver = nullptr;
    dev.driver_data = nullptr;
}

Result<> probe(device& dev, const device_driver& driver)
{
    auto& core = service<DriverCore>();
    dev.driver = &driver;
    ++core.probes_running;
    const Result<> probed = dev.bus->probe(dev);
    dev.core->probe_result = probed.error();

    if (probed) {
        dev.core->bind_serial = ++core.binds;
    } else {
        const LogLevel level = probed.error() == Error::eprobe_defer ? LogLevel::debug : LogLevel::info;
        dev_printk(level, &dev, "probe failed with error %s\n", name_of(probed.error()).c_str());
        forget_driver(dev);
    }
    --core.probes_running;
    return probed;
}

bool could_bind(const device& dev, const Registration& candidate)
{
    return !dev.driver && dev.bus == candidate.bus && is_added(dev) && dev.bus->match(dev, *candidate.driver);
}

Result<> probe_any_driver(device& dev)
{
    for (const Registration& candidate : auto{service<DriverCore>().drivers}) {
        if (could_bind(dev, candidate))
            return probe(dev, *candidate.driver);
    }
    return Error::enodev;
}

} // namespace

void move_to_end_of_wake_order(device& dev)
{
    const auto descends_from_it = [&](const device* other) {
        while (other && other != &dev)
            other = other->parent;
        return other != nullptr;
    };
    auto& devices = service<DriverCore>().devices;
    for (device* moved : auto{devices}) {
        if (descends_from_it(moved)) {
            std::erase(devices, moved);
            devices.push_back(moved);
        }
    }
}

// Only a deferred device that binds earns another round. The children that a probe creates and then
// takes away again when it defers do not, or such a probe would be retried for ever.
void retry_deferred_probes()
{
    if (service<DriverCore>().probes_running)
        return;
    for (bool progress = true; std::exchange(progress, false);) {
        for (const DeviceRef& dev : hold_devices()) {
            if (probe_result(*dev) != Error::eprobe_defer || dev->driver)
                continue;
            move_to_end_of_wake_order(*dev);
            if (probe_any_driver(*dev))
                progress = true;
        }
    }
}

Result<> driver_register(const bus_type& bus, const device_driver& driver)
{
    TRY(fault_point("driver_register", Error::enomem, driver.name));
    const Registration added{&bus, &driver};
    service<DriverCore>().drivers.push_back(added);
    for (const DeviceRef& dev : hold_devices()) {
        if (could_bind(*dev, added))
            std::ignore = probe(*dev, driver);
    }
    retry_deferred_probes();
    return {};
}

void driver_unregister(const device_driver& driver)
{
    if (!std::erase_if(service<DriverCore>().drivers,
                       [&](const auto& entry) { return entry.driver == &driver; }))
        violation("the driver %s is unregistered but was not registered", driver.name);
    const auto held = hold_devices();
    for (auto dev = held.rbegin(); dev != held.rend(); ++dev) {
        if ((*dev)->driver == &driver)
            unbind(**dev);
    }
}

Result<> device_add(device& dev)
{
    TRY(fault_point("device_add", Error::enomem, dev_name(dev)));
    add_board_device(dev);
    return {};
}

void add_board_device(device& dev)
{
    service<DriverCore>().devices.push_back(get_device(dev).release());
    if (dev.parent)
        get_device(*dev.parent).release();
    if (dev.bus)
        std::ignore = bind(dev);
}

void device_del(device& dev)
{
    if (!is_added(dev)) {
        violation("the device %s is deleted but was not added", dev_name(dev));
        return;
    }
    unbind(dev);
    std::erase(service<DriverCore>().devices, &dev);
    const DeviceRef parent{dev.parent};
    put_device(&dev);
}

std::vector<device*> all_devices()
{
    return service<DriverCore>().devices;
}

device* find_device(std::string_view name)
{
    const auto& devices = service<DriverCore>().devices;
    const auto found = std::ranges::find(devices, name, [](const device* dev) { return dev_name(*dev); });
    return found == devices.end() ? nullptr : *found;
}

// While a probe runs, deferred probes are not tried again, so a supplier that another task binds in the
// meantime would be missed by a probe that then defers: it is tried once more.
Result<> bind(device& dev)
{
    const u64 binds_before = service<DriverCore>().binds;
    const Result<> probed = probe_any_driver(dev);
    const bool bound_meanwhile = std::ranges::any_of(service<DriverCore>().devices, [&](const device* other) {
        return other->core->bind_serial > binds_before;
    });
    if (probed || bound_meanwhile)
        retry_deferred_probes();
    return probed;
}

void unbind(device& dev)
{
    if (!std::exchange(dev.core->bind_serial, 0))
        return;
    for (device* consumer : auto{dev.core->consumers}) {
        unbind(*consumer);
        consumer->core->probe_result = Error::eprobe_defer;
    }
    dev.bus->remove(dev);
    forget_driver(dev);
}

void unbind_all()
{
    const auto& devices = service<DriverCore>().devices;
    const auto serial = [](const device* dev) { return dev->core->bind_serial; };
    while (std::ranges::any_of(devices, serial))
        unbind(**std::ranges::max_element(devices, {}, serial));
}

bool has_matching_driver(const device& dev)
{
    return std::ranges::any_of(service<DriverCore>().drivers, [&](const Registration& candidate) {
        return dev.bus == candidate.bus && dev.bus->match(dev, *candidate.driver);
    });
}

Error probe_result(const device& dev)
{
    return dev.core->probe_result;
}

} // namespace vestrel::kernel::host

namespace vestrel::kernel {

Result<> devm_device_link_add(device& consumer, device& supplier)
{
    TRY(host::fault_point("devm_device_link_add", Error::enomem, dev_name(consumer)));
    supplier.core->consumers.push_back(&consumer);
    host::devres_add(consumer, [&consumer, held = get_device(supplier).release()] {
        std::vector<device*>& consumers = held->core->consumers;
        consumers.erase(std::ranges::find(consumers, &consumer));
        put_device(held);
    });
    return {};
}

} // namespace vestrel::kernel
