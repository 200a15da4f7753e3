// Aggregate devices: a master is bound once all the components that it lists have been added.
//
// What a master or a component takes as managed resources during its bind is released after its unbind,
// or at once if the bind fails.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

struct component_ops {
    Result<> (*bind)(device& component, device& master, void* data);
    void (*unbind)(device& component, device& master, void* data);
};

struct component_master_ops {
    Result<> (*bind)(device& master);
    void (*unbind)(device& master);
};

/// Whichever of the two additions completes an aggregate binds it, and fails if that does.
Result<> component_add(device&, const component_ops&);
/// Unbinds the aggregate first.
void component_del(device&, const component_ops&);

/// The probe and remove routines of a driver that does nothing but add its device as a component.
template <const component_ops& ops, class Device>
Result<> component_probe(Device& dev)
{
    return component_add(dev, ops);
}

template <const component_ops& ops, class Device>
void component_remove(Device& dev)
{
    component_del(dev, ops);
}

/// The list of a master's components. It starts as a null pointer, and belongs to the master's device.
struct component_match;
using ComponentCompare = bool (*)(const device&, const void* data);

bool component_compare_of(const device&, const void* node);

/// A component that is listed twice is bound once. Lack of memory shows when the master is added.
void component_match_add(device& master, component_match*&, ComponentCompare, const void* data);
/// The same, and the list holds a reference to the node.
void drm_of_component_match_add(device& master, component_match*&, ComponentCompare, device_node*);

Result<> component_master_add_with_match(device& master, const component_master_ops&, component_match&);
bool component_master_is_added(const device& master);
/// Unbinds the aggregate first.
void component_master_del(device& master, const component_master_ops&);

/// In the order of the list; after a failure, those before it are unbound again.
Result<> component_bind_all(device& master, void* data);
/// Those that are bound, in reverse order.
void component_unbind_all(device& master, void* data);

} // namespace vestrel::kernel
