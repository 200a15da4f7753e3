// Power supplies, on for as long as any consumer wants them.

#include "platform/include/regulator.h"

#include <deque>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

struct Supply {
    std::string name;
    const device_node* node = nullptr;
    // Does nothing by default, so that the dummy supply can be enabled and disabled like any
    // other.
    std::function<void(bool on)> drive = [](bool) {};

    // This text is the key of the count that all consumers of the supply share, so enabling and
    // disabling must build it alike.
    std::string use() const { return "a use of the supply " + name; }
};

} // namespace

/// One consumer's handle. Each consumer answers for its own enables, so that one who disables what it
/// never enabled cannot switch off a supply that another still needs.
struct regulator {
    const Supply* supply;
    bool released = false;
    int enabled = 0;
};

namespace {

struct Regulators : host::Service {
    std::map<const device_node*, Supply> supplies;
    Supply always_on{"dummy"};
    // Handles are marked as released but stay in the deque, which does not move them when it
    // grows. A late use can thus be recognised through the old pointer.
    std::deque<regulator> handles;
};

regulator* devm_new_handle(device& dev, const Supply& supply)
{
    regulator& handle = host::service<Regulators>().handles.emplace_back(&supply);
    host::devres_add(dev, [&handle] { handle.released = true; });
    return &handle;
}

const Supply& supply_of(const regulator& handle)
{
    if (handle.released)
        host::violation("the supply %s is used after its managed handle was released",
                        handle.supply->name.c_str());
    return *handle.supply;
}

Result<regulator*> named_supply(device& dev, const char* name)
{
    TRY(host::fault_point("regulator_get", Error::enomem, name));
    const NodeRef node = of_parse_phandle(dev.of_node, host::format("%s-supply", name).c_str());
    // No phandle means that the board describes no such supply; a phandle to an unregistered one
    // defers the probe instead.
    if (!node)
        return Error::enodev;
    auto& supplies = host::service<Regulators>().supplies;
    if (!supplies.contains(node.get()))
        return Error::eprobe_defer;
    return devm_new_handle(dev, supplies[node.get()]);
}

} // namespace

Result<regulator*> devm_regulator_get(device& dev, const char* name)
{
    const auto supply = named_supply(dev, name);
    // Only an undescribed supply is replaced by the dummy. Deferral and injected faults reach the
    // caller.
    return supply.error() == Error::enodev ? devm_new_handle(dev, host::service<Regulators>().always_on)
                                           : supply;
}

Result<> devm_regulator_get_enable_optional(device& dev, const char* name)
{
    // From the inside out: find the supply, enable it, and tie the enable to the device. Here an
    // undescribed supply stays enodev, and no dummy steps in.
    return devm_adopt(dev, TRY(regulator_enable(TRY(named_supply(dev, name))))).error();
}

Result<EnabledSupply> regulator_enable(regulator* handle)
{
    host::might_sleep("regulator_enable");
    const Supply& supply = supply_of(*handle);
    // Fails before anything is counted, so a failed enable must not be paired with a disable.
    TRY(host::fault_point("regulator_enable", Error::eio, supply.name));
    host::taken(supply.use());
    ++handle->enabled;
    // Called at every enable and not just the first, so a provider must put up with being switched
    // on twice.
    supply.drive(true);
    return EnabledSupply{handle};
}

void regulator_disable(regulator* handle)
{
    host::might_sleep("regulator_disable");
    const Supply& supply = supply_of(*handle);
    if (handle->enabled == 0) {
        host::violation("given back but not taken: %s by this consumer", supply.use().c_str());
        return;
    }
    --handle->enabled;
    // With two enables, the first disable leaves a count of 1 and the supply on; the second
    // reaches 0 and cuts it.
    if (host::given_back(supply.use()) && host::count_taken(supply.use()) == 0)
        supply.drive(false);
}

bool regulator_is_supported_voltage(regulator* handle, u32 min_uv, u32 max_uv)
{
    const Supply& supply = supply_of(*handle);
    const auto lowest = of_property_read_u32(supply.node, "regulator-min-microvolt");
    const auto highest = of_property_read_u32(supply.node, "regulator-max-microvolt");
    // True when the ranges overlap: a supply of 1800000 to 3300000 serves a request for 3000000 to
    // 3600000. If either property is missing the answer is false.
    return lowest && highest && *lowest <= max_uv && *highest >= min_uv;
}

Result<> devm_regulator_bulk_get(device& dev, std::span<regulator_bulk_data> supplies)
{
    // Stops at the first failure. The handles obtained until then stay with the device, which
    // releases them.
    for (regulator_bulk_data& entry : supplies)
        entry.consumer = TRY(devm_regulator_get(dev, entry.supply));
    return {};
}

Result<> regulator_bulk_enable(std::span<const regulator_bulk_data> supplies)
{
    if (supplies.empty())
        return {};
    // Enables the first and recurses for the rest. If the third of three fails, each level returns
    // with its guard still armed, which undoes the second and then the first. release() disarms
    // the guard once all the rest are on.
    EnabledSupply first = TRY(regulator_enable(supplies.front().consumer));
    TRY(regulator_bulk_enable(supplies.subspan(1)));
    first.release();
    return {};
}

void regulator_bulk_disable(std::span<const regulator_bulk_data> supplies)
{
    // Backwards, so that supplies go off in the reverse of the order in which
    // regulator_bulk_enable switched them on.
    for (auto entry = supplies.rbegin(); entry != supplies.rend(); ++entry)
        regulator_disable(entry->consumer);
}

void host::provide_regulator(const device_node& node, std::function<void(bool)> drive)
{
    // The node is kept because the voltage limits are read from it on demand.
    service<Regulators>().supplies[&node] = {node.name, &node, std::move(drive)};
}

} // namespace vestrel::kernel
