// The inside of the driver core, for the services that add a bus and for those who drive a machine.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/device.h"

namespace vestrel::kernel {

/// The operations find the bus's own record round `dev.driver`, which is set while they run.
struct bus_type {
    const char* name;
    bool (*match)(const device&, const device_driver&);
    Result<> (*probe)(device&);
    void (*remove)(device&);
    void (*shutdown)(device&);
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// The bus's driver record of which `driver` is the member of that name.
template <class Record>
const Record& record_of(const device_driver& driver)
{
    static_assert(offsetof(Record, driver) == 0);
    return reinterpret_cast<const Record&>(driver);
}

/// Deferred probes are tried again after every bind and every driver registration.
Result<> driver_register(const bus_type&, const device_driver&);
void driver_unregister(const device_driver&);

/// Makes an initialised, named device known and, if it is on a bus, looks for its driver. The device
/// holds its parent until device_del, which also unbinds it.
Result<> device_add(device&);
/// The same for a device that is there before any module is, and whose adding cannot fail.
void add_board_device(device&);
void device_del(device&);

/// All that have been added, in the order in which they would wake from sleep.
std::vector<device*> all_devices();
device* find_device(std::string_view name);
/// A device that had to wait for another must also go to sleep before it, and its children before that.
void move_to_end_of_wake_order(device&);

/// As from user space. Binding gives the result of the probe.
Result<> bind(device&);
void unbind(device&);
void unbind_all();
bool has_matching_driver(const device&);
/// How the last probe ended; enodev when no driver has tried.
Error probe_result(const device&);
/// For a provider that appears without any driver binding.
void retry_deferred_probes();

/// A managed resource of a service's own. `key` lets it be released early, with devres_release.
void devres_add(device&, std::function<void()> release, const void* key = nullptr);
bool devres_release(device&, const void* key);

/// The resources that a device gains between opening and closing, to be released before the rest.
struct DevresGroup {
    u64 first;
    u64 end;
};

inline constexpr DevresGroup all_resources{0, ~u64{0}};

DevresGroup devres_open_group(device&);
void devres_close_group(device&, DevresGroup&);
void devres_release_group(device&, DevresGroup);

enum class SleepKind { suspend, freeze, poweroff };

/// A driver that refuses has the devices before it woken again.
Result<> system_suspend(SleepKind = SleepKind::suspend);
/// Resumes, thaws or restores. Every device is woken; the first error is returned.
Result<> system_resume(SleepKind = SleepKind::suspend);
/// The machine is off afterwards, so nothing that the drivers still hold counts against them.
void system_shutdown();

/// Creates the platform devices of the root's children and of its "simple-bus" nodes, in an order
/// that the seed picks.
void populate_platform_devices();
void depopulate_platform_devices();

} // namespace vestrel::kernel::host
