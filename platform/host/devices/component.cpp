// Aggregate devices: matching components to masters, and binding and unbinding them together.
#include "platform/include/component.h"

#include <algorithm>
#include <list>
#include <memory>
#include <optional>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {

struct component_match {
    struct Entry {
        ComponentCompare compare;
        const void* data;
    };

    std::vector<Entry> entries;
    Result<> status;
};

namespace {

/// While something is bound, the managed resources that its bind took.
using Binding = std::optional<host::DevresGroup>;

struct Component {
    device* dev;
    const component_ops* ops;
    Binding binding = {};
};

struct Master {
    device* dev;
    const component_master_ops* ops;
    const component_match* match;
    /// In the order of the match list, from the start of its bind to the end of its unbind.
    std::vector<Component*> components = {};
    Binding binding = {};
};

struct Aggregates : host::Service {
    void check_released() override
    {
        if (!components.empty() || !masters.empty())
            host::violation("a component or a master was never deleted");
    }

    std::list<Component> components;
    std::list<Master> masters;
};

template <class Entry>
Entry* entry_of(std::list<Entry>& list, const device& dev)
{
    const auto found = std::ranges::find(list, &dev, &Entry::dev);
    return found == list.end() ? nullptr : &*found;
}

template <class Entry>
void remove_entry(std::list<Entry>& list, const device& dev)
{
    list.remove_if([&](const Entry& entry) { return entry.dev == &dev; });
}

Result<> bind_with_resources(device& dev, Binding& binding, const std::function<Result<>()>& bind)
{
    host::DevresGroup group = host::devres_open_group(dev);
    const Result<> bound = bind();
    host::devres_close_group(dev, group);
    if (bound)
        binding = group;
    else
        host::devres_release_group(dev, group);
    return bound;
}

/// Empty unless all of them are there.
std::vector<Component*> gather(const component_match& match)
{
    std::vector<Component*> found;
    auto& components = host::service<Aggregates>().components;
    for (const auto& [compare, data] : match.entries) {
        const auto component =
            std::ranges::find_if(components, [&](auto& one) { return compare(*one.dev, data); });
        if (component == components.end())
            return {};
        if (!std::ranges::count(found, &*component))
            found.push_back(&*component);
    }
    return found;
}

Result<> bind_if_complete(Master& master)
{
    if (!master.components.empty())
        return {};
    master.components = gather(*master.match);
    if (master.components.empty())
        return {};

    const Result<> bound =
        bind_with_resources(*master.dev, master.binding, [&] { return master.ops->bind(*master.dev); });
    if (bound)
        host::move_to_end_of_wake_order(*master.dev);
    else
        master.components.clear();
    return bound;
}

void unbind_master(Master& master)
{
    const Binding binding = std::exchange(master.binding, std::nullopt);
    if (!binding)
        return;
    master.ops->unbind(*master.dev);
    for (const Component* component : std::exchange(master.components, {})) {
        if (component->binding)
            host::violation("%s stays bound after its master has been unbound", dev_name(*component->dev));
    }
    host::devres_release_group(*master.dev, *binding);
}

} // namespace

bool component_compare_of(const device& dev, const void* node)
{
    return dev.of_node == node;
}

void component_match_add(device& master, component_match*& match, ComponentCompare compare, const void* data)
{
    if (!match) {
        const auto owned = std::make_shared<component_match>();
        match = owned.get();
        host::devres_add(master, [owned] {});
    }
    if (match->status)
        match->status = host::fault_point("component_match_add", Error::enomem, dev_name(master));
    match->entries.push_back({compare, data});
}

void drm_of_component_match_add(device& master, component_match*& match, ComponentCompare compare,
                                device_node* node)
{
    host::devres_add(master, [held = of_node_get(node).release()] { of_node_put(held); });
    component_match_add(master, match, compare, node);
}

Result<> component_master_add_with_match(device& dev, const component_master_ops& ops, component_match& match)
{
    TRY(match.status);
    TRY(host::fault_point("component_master_add_with_match", Error::enomem, dev_name(dev)));
    auto& masters = host::service<Aggregates>().masters;
    const Result<> bound = bind_if_complete(masters.emplace_back(Master{&dev, &ops, &match}));
    if (!bound)
        remove_entry(masters, dev);
    return bound;
}

bool component_master_is_added(const device& dev)
{
    return entry_of(host::service<Aggregates>().masters, dev) != nullptr;
}

void component_master_del(device& dev, const component_master_ops& ops)
{
    auto& masters = host::service<Aggregates>().masters;
    Master* master = entry_of(masters, dev);
    if (!master || master->ops != &ops)
        return host::violation("the master %s is deleted but was not added", dev_name(dev));
    unbind_master(*master);
    remove_entry(masters, dev);
}

Result<> component_add(device& dev, const component_ops& ops)
{
    TRY(host::fault_point("component_add", Error::enomem, dev_name(dev)));
    auto& aggregates = host::service<Aggregates>();
    aggregates.components.push_back({&dev, &ops});
    for (Master& master : aggregates.masters) {
        if (const Result<> bound = bind_if_complete(master); !bound) {
            component_del(dev, ops);
            return bound;
        }
    }
    return {};
}

void component_del(device& dev, const component_ops& ops)
{
    auto& aggregates = host::service<Aggregates>();
    const Component* component = entry_of(aggregates.components, dev);
    if (!component || component->ops != &ops)
        return host::violation("the component %s is deleted but was not added", dev_name(dev));
    for (Master& master : aggregates.masters) {
        if (std::ranges::count(master.components, component))
            unbind_master(master);
    }
    remove_entry(aggregates.components, dev);
}

Result<> component_bind_all(device& dev, void* data)
{
    const Master* master = entry_of(host::service<Aggregates>().masters, dev);
    if (!master)
        return Error::einval;
    for (Component* component : master->components) {
        const Result<> bound = bind_with_resources(*component->dev, component->binding, [&] {
            return component->ops->bind(*component->dev, dev, data);
        });
        if (!bound) {
            dev_dbg(dev, "failed to bind %s: %d\n", dev_name(*component->dev), errno_of(bound.error()));
            component_unbind_all(dev, data);
            return bound;
        }
        dev_info(dev, "bound %s\n", dev_name(*component->dev));
    }
    return {};
}

void component_unbind_all(device& dev, void* data)
{
    const Master* master = entry_of(host::service<Aggregates>().masters, dev);
    if (!master)
        return;
    for (auto at = master->components.rbegin(); at != master->components.rend(); ++at) {
        Component& component = **at;
        if (const Binding binding = std::exchange(component.binding, std::nullopt)) {
            component.ops->unbind(*component.dev, dev, data);
            host::devres_release_group(*component.dev, *binding);
        }
    }
}

} // namespace vestrel::kernel
