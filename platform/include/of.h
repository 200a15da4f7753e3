// The devicetree. A look-up returns a counted reference, empty when there is no such node; a walk lends
// its nodes for as long as the caller holds the node that it began at. A null node has nothing in it.
#pragma once

#include <span>

#include "base/owner.h"
#include "platform/include/error.h"

namespace vestrel::kernel {

struct device_node;

void of_node_put(device_node*);
using NodeRef = Owner<device_node, of_node_put>;
NodeRef of_node_get(device_node*);

using Nodes = std::span<device_node* const>;

struct of_device_id {
    const char* compatible;
    const void* data = nullptr;
};

/// The row for the most specific of the node's compatibles, or null.
const of_device_id* of_match_node(std::span<const of_device_id> table, const device_node*);
bool of_device_is_compatible(const device_node*, const char* compatible);
bool of_device_is_available(const device_node*);

NodeRef of_get_parent(const device_node*);
NodeRef of_get_compatible_child(const device_node*, const char* compatible);
/// Available or not.
Nodes of_children(const device_node*);
/// The number n of the alias "<stem>n" that names this node.
Result<u32> of_alias_get_id(const device_node*, const char* stem);

/// Reading a property that is absent gives einval; one without the wanted entry, enodata.
bool of_property_present(const device_node*, const char* name);
Result<u32> of_property_read_u32(const device_node*, const char* name, size_t index = 0);
Result<const char*> of_property_read_string(const device_node*, const char* name, size_t index = 0);
/// The index of `value` in a list of strings.
Result<size_t> of_property_match_string(const device_node*, const char* name, const char* value);
NodeRef of_parse_phandle(const device_node*, const char* name, size_t index = 0);

/// Stands for a port or endpoint number where any will do.
inline constexpr int of_graph_any = -1;

struct of_endpoint {
    u32 port;
    u32 id;
};

/// Every endpoint of every port of a device, in order. (Those of one port are its children.)
Nodes of_graph_endpoints(const device_node*);
NodeRef of_graph_get_port_by_id(const device_node*, u32 port);
NodeRef of_graph_get_endpoint_by_regs(const device_node*, int port, int endpoint);
Result<of_endpoint> of_graph_parse_endpoint(const device_node* endpoint);
NodeRef of_graph_get_remote_endpoint(const device_node* endpoint);
NodeRef of_graph_get_remote_port(const device_node* endpoint);
NodeRef of_graph_get_remote_port_parent(const device_node* endpoint);
/// The device at the far end of an endpoint, provided that it is available.
NodeRef of_graph_get_remote_node(const device_node*, int port, int endpoint);

} // namespace vestrel::kernel
