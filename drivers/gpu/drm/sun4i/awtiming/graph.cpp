// Finds out from the devicetree graph which engine feeds a timing controller.
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/timing_mux.h"

namespace vestrel::kernel::sun4i {
namespace {

/// Far more than any pipeline has; it ends the walk of a graph that runs in a circle.
constexpr int max_blocks_upstream = 16;

template <class Predicate>
display_engine* first_engine(const sun4i_drv& master, Predicate matches)
{
    for (display_engine& engine : master.engine_list) {
        if (matches(engine))
            return &engine;
    }
    return nullptr;
}

/// Null unless exactly one is available.
const device_node* only_endpoint(const device_node* port)
{
    const device_node* found = nullptr;
    for (const device_node* endpoint : of_children(port)) {
        if (of_device_is_available(endpoint) && std::exchange(found, endpoint))
            return nullptr;
    }
    return found;
}

/// Follows the only way upstream until it reaches an engine.
display_engine* awtiming_find_engine_traverse(const sun4i_drv& master, const device_node* node, u32 port_id)
{
    NodeRef upstream;
    for (int step = 0; step < max_blocks_upstream; ++step) {
        const NodeRef port = of_graph_get_port_by_id(node, port_id);
        const device_node* endpoint = only_endpoint(port.get());
        upstream = of_graph_get_remote_port_parent(endpoint);
        node = upstream.get();
        if (!node)
            break;
        if (auto* engine = first_engine(master, [node](const display_engine& e) { return e.node == node; }))
            return engine;

        // Each output port follows the input port that it belongs to.
        const u32 output = of_property_read_u32(of_graph_get_remote_port(endpoint).get(), "reg").value_or(0);
        port_id = output ? output - 1 : 0;
    }
    return nullptr;
}

/// A TCON TOP can join any mixer to any timing controller, so there they pair off in the order of binding.
Result<u32> choose_engine_id(const sun4i_drv& master, const device_node* tcon, const device_node* port)
{
    if (node_is_tcon_top(of_graph_get_remote_node(tcon, input_port, of_graph_any).get()))
        return master.tcon_list.size();
    return awtiming_of_get_id_from_port(port);
}

} // namespace

Result<u32> awtiming_of_get_id_from_port(const device_node* port)
{
    Result<u32> id = Error::einval;
    for (const device_node* endpoint : of_children(port)) {
        if (!of_device_is_available(endpoint))
            continue;
        if (const NodeRef remote = of_graph_get_remote_endpoint(endpoint))
            id = of_property_read_u32(remote.get(), "reg");
    }
    return id;
}

display_engine* awtiming_find_engine(const sun4i_drv& master, const device_node* tcon)
{
    const NodeRef port = of_graph_get_port_by_id(tcon, input_port);
    if (!port)
        return nullptr;
    if (of_children(port.get()).size() <= 1)
        return awtiming_find_engine_traverse(master, tcon, input_port);

    const Result<u32> id = choose_engine_id(master, tcon, port.get());
    if (!id)
        return nullptr;
    return first_engine(master, [&](const display_engine& engine) { return std::cmp_equal(engine.id, *id); });
}

} // namespace vestrel::kernel::sun4i
