// The devicetree as modules read it: matching, properties and the graph of ports and endpoints.

#include "platform/include/of.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

// Answers modules' questions about devicetree nodes: which driver row matches, what a property
// holds, and which node lies at the far end of a graph link. The property calls decode raw bytes,
// and matching and phandle lookups are built on them. Lookups that give a NodeRef count a
// reference through of_node_get, which of_node_put takes back. A null node passes through the
// graph lookups as a null result, so they can be chained without tests in between.
const std::vector<u8>* property(const device_node* node, const char* name)
{
    if (!node)
        return nullptr;
    const auto found = node->properties.find(std::string_view{name});
    return found == node->properties.end() ? nullptr : &found->second;
}

// A port or endpoint without "reg" counts as number 0.
u32 number_of(const device_node* port_or_endpoint)
{
    return of_property_read_u32(port_or_endpoint, "reg").value_or(0);
}

bool is_number(const device_node* port_or_endpoint, int wanted)
{
    return wanted == of_graph_any || number_of(port_or_endpoint) == static_cast<u32>(wanted);
}

template <class Condition>
NodeRef first_of(Nodes nodes, Condition wanted)
{
    const auto found = std::ranges::find_if(nodes, wanted);
    return of_node_get(found == nodes.end() ? nullptr : *found);
}

} // namespace

NodeRef of_node_get(device_node* node)
{
    // Null is passed on uncounted, so a lookup that found nothing can be wrapped like one that
    // did.
    if (node)
        ++node->references;
    return NodeRef{node};
}

void of_node_put(device_node* node)
{
    // The count stays at 0 here, so one surplus put does not hide a reference that is taken later
    // and kept.
    if (node->references == 0)
        host::violation("given back but not taken: a reference to %pOF", node);
    else
        --node->references;
}

const of_device_id* of_match_node(std::span<const of_device_id> table, const device_node* node)
{
    // The node's own order decides, not the table's. For a node with "a,x2" then "a,x", a table
    // that lists "a,x" first still gives the row of "a,x2". The loop ends when no string is left.
    for (size_t i = 0; const auto compatible = of_property_read_string(node, "compatible", i); ++i) {
        const auto row = std::ranges::find(table, std::string_view{*compatible}, &of_device_id::compatible);
        if (row != table.end())
            return &*row;
    }
    return nullptr;
}

bool of_device_is_compatible(const device_node* node, const char* compatible)
{
    return static_cast<bool>(of_property_match_string(node, "compatible", compatible));
}

// "ok" is the older spelling, which trees still carry.
bool of_device_is_available(const device_node* node)
{
    // A node without a status is available, but a null node is not.
    const std::string_view status = node ? of_property_read_string(node, "status").value_or("okay") : "";
    return status == "okay" || status == "ok";
}

NodeRef of_get_parent(const device_node* node)
{
    return of_node_get(node ? node->parent : nullptr);
}

NodeRef of_get_compatible_child(const device_node* node, const char* compatible)
{
    return first_of(of_children(node),
                    [&](auto* child) { return of_device_is_compatible(child, compatible); });
}

Nodes of_children(const device_node* node)
{
    return node ? node->children : Nodes{};
}

Result<u32> of_alias_get_id(const device_node* node, const char* stem)
{
    const device_node* aliases = host::node_at_path("/aliases");
    if (!node || !aliases)
        return Error::enodev;
    for (const auto& [alias, value] : aliases->properties) {
        // The alias must hold exactly one string, the full path of the node.
        if (!alias.starts_with(stem) || aliases->strings(alias) != std::vector{node->path})
            continue;
        u32 id = 0;
        const char* end = alias.data() + alias.size();
        // What follows the stem has to be a number to its end. For the stem "i2c", the alias
        // "i2c1" gives 1, while "i2c" and "i2c1x" are passed over.
        if (const auto [stop, error] = std::from_chars(alias.data() + std::strlen(stem), end, id);
            error == std::errc{} && stop == end)
            return id;
    }
    return Error::enodev;
}

bool of_property_present(const device_node* node, const char* name)
{
    return property(node, name) != nullptr;
}

Result<u32> of_property_read_u32(const device_node* node, const char* name, size_t index)
{
    const auto* value = property(node, name);
    if (!value)
        return Error::einval;
    // The index counts cells, not bytes. An absent property gives einval, and one that ends before
    // the cell gives enodata.
    if (const auto cell = read_at<be32>(*value, index * sizeof(u32)))
        return *cell;
    return Error::enodata;
}

Result<const char*> of_property_read_string(const device_node* node, const char* name, size_t index)
{
    const auto* value = property(node, name);
    if (!value)
        return Error::einval;
    std::string_view rest{reinterpret_cast<const char*>(value->data()), value->size()};
    // A string counts only if its terminator lies inside the property, so the returned pointer can
    // be used as a C string. In "ab\0c\0", index 1 drops three bytes and gives "c".
    for (size_t end = rest.find('\0'); end != rest.npos; end = rest.find('\0')) {
        if (index-- == 0)
            return rest.data();
        rest.remove_prefix(end + 1);
    }
    return Error::enodata;
}

Result<size_t> of_property_match_string(const device_node* node, const char* name, const char* value)
{
    for (size_t index = 0;; ++index) {
        // This is also the way out of the loop: past the last string the read fails, and TRY
        // returns that enodata, or einval for an absent property.
        if (std::strcmp(TRY(of_property_read_string(node, name, index)), value) == 0)
            return index;
    }
}

NodeRef of_parse_phandle(const device_node* node, const char* name, size_t index)
{
    // A failed read becomes phandle 0, which belongs to no node, so the result is null.
    return of_node_get(host::node_of_phandle(of_property_read_u32(node, name, index).value_or(0)));
}

Nodes of_graph_endpoints(const device_node* node)
{
    return node ? node->endpoints : Nodes{};
}

NodeRef of_graph_get_port_by_id(const device_node* node, u32 port)
{
    // Ports may sit in a "ports" node or directly under the device, so the search falls back to
    // the node itself.
    const NodeRef ports = first_of(of_children(node), [](auto* child) { return child->name == "ports"; });
    return first_of(of_children(ports ? ports.get() : node),
                    [&](auto* child) { return child->name == "port" && number_of(child) == port; });
}

NodeRef of_graph_get_endpoint_by_regs(const device_node* node, int port, int endpoint)
{
    return first_of(of_graph_endpoints(node), [&](auto* candidate) {
        // The parent of an endpoint is its port; of_graph_any for either number accepts whatever
        // is there.
        return is_number(candidate->parent, port) && is_number(candidate, endpoint);
    });
}

Result<of_endpoint> of_graph_parse_endpoint(const device_node* endpoint)
{
    if (!endpoint)
        return Error::einval;
    TRY(host::unnumbered_fault_point("of_graph_parse_endpoint", Error::einval, endpoint->path));
    return of_endpoint{.port = number_of(endpoint->parent), .id = number_of(endpoint)};
}

NodeRef of_graph_get_remote_endpoint(const device_node* endpoint)
{
    return of_parse_phandle(endpoint, "remote-endpoint");
}

NodeRef of_graph_get_remote_port(const device_node* endpoint)
{
    // The temporary reference to the endpoint lives until the end of the statement, by which time
    // its parent has been counted.
    return of_get_parent(of_graph_get_remote_endpoint(endpoint).get());
}

NodeRef of_graph_get_remote_port_parent(const device_node* endpoint)
{
    NodeRef parent = of_get_parent(of_graph_get_remote_port(endpoint).get());
    // A "ports" node between port and device is stepped over, so "/dsi/ports/port@1" leads to
    // "/dsi" just as "/panel/port" leads to "/panel".
    return parent && parent->name == "ports" ? of_get_parent(parent.get()) : std::move(parent);
}

NodeRef of_graph_get_remote_node(const device_node* node, int port, int endpoint)
{
    NodeRef remote =
        of_graph_get_remote_port_parent(of_graph_get_endpoint_by_regs(node, port, endpoint).get());
    // A remote device that is disabled is treated like one that does not exist; a null remote
    // fails the same test.
    return of_device_is_available(remote.get()) ? std::move(remote) : nullptr;
}

} // namespace vestrel::kernel
