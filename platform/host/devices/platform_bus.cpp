// The platform bus: devices made from the devicetree or by a parent driver, and their resources.

#include <algorithm>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {
namespace {

// A platform device and what it must keep alive. `node` holds a reference on the devicetree node
// that the raw `of_node` pointer names, and `data` is the storage behind `platform_data`, so both
// pointers stay good until the release callback deletes the object.
struct PlatformDevice : platform_device {
    NodeRef node;
    /// For a device without a node: the driver that it wants, and what its parent has to tell that driver.
    std::string driver_name;
    // A copy of the bytes that the parent passed in; `platform_data` points into this vector, so
    // it must not be resized once the device has been added.
    std::vector<u8> data;
};

struct PlatformBus : host::Service {
    std::vector<platform_device*> board_devices;
    /// The windows that a driver has claimed for itself by mapping its resource.
    std::vector<resource> claimed;
};

const platform_driver& driver_of(const device& dev)
{
    // Needs `dev.driver` to be set, so it can be used from the bus operations but not on an
    // unbound device.
    return host::record_of<platform_driver>(*dev.driver);
}

// Turns an optional driver callback into a plain function pointer that fits `bus_type`. The slot
// is a template argument because such a pointer cannot carry any state; a driver that leaves the
// callback null is skipped.
template <auto slot>
void call_if_present(device& dev)
{
    if (const auto routine = driver_of(dev).*slot)
        routine(static_cast<platform_device&>(dev));
}

bool matches(const device& dev, const device_driver& driver)
{
    // The cast relies on every device of this bus having been made by `new_device`. The name is
    // the way in for devices registered with `platform_device_register_data`, which have no node
    // to match a table against.
    return of_match_node(driver.of_match_table, dev.of_node) ||
           static_cast<const PlatformDevice&>(dev).driver_name == driver.name;
}

// Unlike remove and shutdown, probe is called without a null check, so each platform driver has to
// supply one.
constexpr bus_type platform_bus{
    .name = "platform",
    .match = matches,
    .probe = [](device& dev) { return driver_of(dev).probe(static_cast<platform_device&>(dev)); },
    .remove = call_if_present<&platform_driver::remove>,
    .shutdown = call_if_present<&platform_driver::shutdown>,
};

using NewDevice = Owner<PlatformDevice, put_device>;

// Until `release()` is called on the owner, leaving a scope early gives the reference back with
// `put_device`, and the release callback frees the object. The callback casts down first because
// the core knows only the `device` base.
NewDevice new_device(device* parent)
{
    NewDevice dev{new PlatformDevice{}};
    device_initialize(*dev);
    dev->parent = parent;
    dev->bus = &platform_bus;
    dev->release = [](device& gone) { delete static_cast<PlatformDevice*>(&gone); };
    return dev;
}

NewDevice new_device(device* parent, device_node& node)
{
    NewDevice dev = new_device(parent);
    dev->node = of_node_get(&node);
    dev->of_node = &node;
    // A node with registers is named by address: a window starting at 0x1000 on a node named
    // "serial" gives "1000.serial". Without one, the last part of the path serves, so "/soc/leds"
    // gives "leds".
    if (const auto window = host::address_range(&node, 0))
        dev_set_name(*dev, "%lx.%s", window->start, node.name.c_str());
    else
        dev_set_name(*dev, "%s", node.path.substr(node.path.rfind('/') + 1).c_str());
    return dev;
}

bool describes_device(const device_node* node)
{
    return of_property_present(node, "compatible") && of_device_is_available(node);
}

/// A "simple-bus" node is a device of its own, and its children are devices as well.
void collect_device_nodes(const device_node* bus, std::vector<device_node*>& nodes)
{
    // A bus is listed before its children. An unavailable node hides its whole subtree, and
    // children of a node that is not a "simple-bus" are left for the driver of that node to
    // populate.
    for (device_node* child : of_children(bus)) {
        if (!describes_device(child))
            continue;
        nodes.push_back(child);
        if (of_device_is_compatible(child, "simple-bus"))
            collect_device_nodes(child, nodes);
    }
}

} // namespace

Result<> platform_driver_register(const platform_driver& driver)
{
    return host::driver_register(platform_bus, driver.driver);
}

void platform_driver_unregister(const platform_driver& driver)
{
    host::driver_unregister(driver.driver);
}

std::optional<resource> platform_get_resource(const device& dev, size_t index)
{
    return host::address_range(dev.of_node, index);
}

std::optional<resource> platform_get_resource_byname(const device& dev, const char* name)
{
    // The position of the name in "reg-names" is the index into the address ranges: with "core",
    // "phy" the name "phy" looks up range 1.
    const auto index = of_property_match_string(dev.of_node, "reg-names", name);
    return index ? platform_get_resource(dev, *index) : std::nullopt;
}

namespace {

// Mapping a resource claims its window, so two drivers that would both drive the same registers are
// refused rather than left to overwrite each other.
Result<Mmio> devm_ioremap_claimed(device& dev, const std::optional<resource>& window)
{
    if (!window)
        return Error::einval;
    auto& claimed = host::service<PlatformBus>().claimed;
    const auto overlaps = [&](const resource& other) {
        // Both ends are inclusive. 0x1000-0x1fff and 0x2000-0x2fff do not overlap, since 0x2000 <=
        // 0x1fff is false; a window that shares even one byte does.
        return other.start <= window->end && window->start <= other.end;
    };
    if (std::ranges::any_of(claimed, overlaps)) {
        dev_err(dev, "can't request region for resource [mem %#010lx-%#010lx]\n", window->start, window->end);
        return Error::ebusy;
    }
    // Mapping comes before the claim, so a mapping that fails leaves no claim behind.
    const Mmio mapped = TRY(devm_ioremap(dev, *window));
    claimed.push_back(*window);
    // The claim lasts as long as the device's managed resources. The start address is enough to
    // find it again, because overlapping windows are never claimed at the same time.
    host::devres_add(dev, [&claimed, start = window->start] {
        claimed.erase(std::ranges::find(claimed, start, &resource::start));
    });
    return mapped;
}

} // namespace

Result<Mmio> devm_platform_ioremap_resource(device& dev, size_t index)
{
    return devm_ioremap_claimed(dev, platform_get_resource(dev, index));
}

Result<Mmio> devm_platform_ioremap_resource_byname(device& dev, const char* name)
{
    return devm_ioremap_claimed(dev, platform_get_resource_byname(dev, name));
}

Result<int> platform_get_irq(const device& dev, size_t index)
{
    TRY(host::fault_point("platform_get_irq", Error::enxio, dev_name(dev)));
    // Each interrupt takes two cells and the first is the line, so index 1 reads cell 2. The
    // second cell is not looked at.
    const auto line = of_property_read_u32(dev.of_node, "interrupts", 2 * index);
    if (!line)
        return Error::enxio;
    return static_cast<int>(*line);
}

DeviceRef of_find_device_by_node(const device_node* node)
{
    for (device* dev : host::all_devices()) {
        // The test of `node` keeps a null argument from matching a device that has no node. The
        // caller receives a reference of its own.
        if (node && dev->of_node == node && dev->bus == &platform_bus)
            return get_device(*dev);
    }
    return nullptr;
}

Result<> devm_of_platform_populate(device& parent)
{
    std::vector<device_node*> nodes;
    collect_device_nodes(parent.of_node, nodes);
    for (device_node* node : nodes) {
        // A failure part way leaves the earlier children in place; they go with the parent's
        // managed resources. The child that failed is dropped by its owner.
        NewDevice child = new_device(&parent, *node);
        TRY(host::device_add(*child));
        // Ownership passes to the parent only once the child has been added, since unregistering
        // starts with `device_del`.
        host::devres_add(parent, [added = child.release()] { platform_device_unregister(*added); });
    }
    return {};
}

Result<platform_device*> platform_device_register_data(device& parent, const char* name, Bytes platform_data)
{
    NewDevice child = new_device(&parent);
    child->driver_name = name;
    child->data.assign(platform_data.begin(), platform_data.end());
    child->platform_data = child->data.data();
    // The first pass always sets a name, and later ones go on while it is taken. If "codec.0.auto"
    // exists, id 0 sets that name, the lookup finds it, and id 1 sets "codec.1.auto". The child is
    // not added yet, so it cannot find itself.
    for (int id = 0; id == 0 || host::find_device(dev_name(*child)); ++id)
        dev_set_name(*child, "%s.%d.auto", name, id);
    TRY(host::device_add(*child));
    // The creation reference now belongs to the caller, who ends it with
    // `platform_device_unregister`.
    return child.release();
}

void platform_device_unregister(platform_device& dev)
{
    host::device_del(dev);
    // Drops the reference from creation. The device may be freed here, so it must not be touched
    // afterwards.
    put_device(&dev);
}

void host::populate_platform_devices()
{
    std::vector<device_node*> nodes;
    collect_device_nodes(node_at_path("/"), nodes);
    if (Machine::current().seed())
        std::ranges::shuffle(nodes, random_source());
    // The devices are created without a parent, even those below a "simple-bus" node, so a
    // shuffled order cannot put a child before a parent it refers to.
    for (device_node* node : nodes)
        add_board_device(
            *service<PlatformBus>().board_devices.emplace_back(new_device(nullptr, *node).release()));
}

void host::depopulate_platform_devices()
{
    // The list is emptied before the first device goes, so it never holds a pointer to one that
    // has been unregistered.
    for (platform_device* dev : std::exchange(service<PlatformBus>().board_devices, {}))
        platform_device_unregister(*dev);
}

} // namespace vestrel::kernel
