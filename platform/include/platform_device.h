// The platform bus: devices that the devicetree describes, with their register windows and interrupts.
#pragma once

#include <optional>

#include "base/bytes.h"
#include "platform/include/device.h"
#include "platform/include/mmio.h"

namespace vestrel::kernel {

struct platform_device : device {};

struct platform_driver {
    device_driver driver;
    Result<> (*probe)(platform_device&);
    void (*remove)(platform_device&) = nullptr;
    void (*shutdown)(platform_device&) = nullptr;
};

Result<> platform_driver_register(const platform_driver&);
void platform_driver_unregister(const platform_driver&);

/// The load and unload routines of a module that does nothing but register one driver.
template <const platform_driver& driver>
Result<> platform_driver_init()
{
    return platform_driver_register(driver);
}

template <const platform_driver& driver>
void platform_driver_exit()
{
    platform_driver_unregister(driver);
}

/// A range of physical addresses; `end` is its last byte.
struct resource {
    u64 start;
    u64 end;
};

std::optional<resource> platform_get_resource(const device&, size_t index);
std::optional<resource> platform_get_resource_byname(const device&, const char* name);
Result<Mmio> devm_ioremap(device&, resource);
/// The two steps in one, which also claim the window: one that overlaps a window claimed already gives
/// ebusy, and a resource that is absent gives einval.
Result<Mmio> devm_platform_ioremap_resource(device&, size_t index);
Result<Mmio> devm_platform_ioremap_resource_byname(device&, const char* name);

Result<int> platform_get_irq(const device&, size_t index);

DeviceRef of_find_device_by_node(const device_node*);
/// Creates a device for each available child node, until the driver lets go of this one.
Result<> devm_of_platform_populate(device&);

/// Creates the child "<name>.<n>.auto", which binds by driver name and gets a copy of `platform_data`.
Result<platform_device*> platform_device_register_data(device& parent, const char* name, Bytes platform_data);
void platform_device_unregister(platform_device&);

} // namespace vestrel::kernel
