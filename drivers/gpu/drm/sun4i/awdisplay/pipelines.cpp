// Finds the components by walking the devicetree graph. The walk is breadth-first and the components are
// bound in its order, so that each of them finds the blocks that feed it in place.
#include <array>

#include "drivers/gpu/drm/sun4i/awdisplay/awdisplay.h"
#include "drivers/gpu/drm/sun4i/display_engine.h"
#include "drivers/gpu/drm/sun4i/timing.h"
#include "drivers/gpu/drm/sun4i/timing_mux.h"

namespace vestrel::kernel::sun4i {
namespace {

/// Far more than any chip's pipelines have; it ends the walk of a graph that runs in a circle.
constexpr int max_visits = 256;

class NodeQueue {
public:
    /// A full queue drops the node.
    void push(NodeRef node)
    {
        if (size_ < nodes_.size())
            nodes_[(first_ + size_++) % nodes_.size()] = std::move(node);
    }

    bool empty() const { return size_ == 0; }

    NodeRef pop()
    {
        --size_;
        return std::move(nodes_[first_++ % nodes_.size()]);
    }

private:
    std::array<NodeRef, 16> nodes_;
    size_t first_ = 0;
    size_t size_ = 0;
};

bool sun4i_drv_node_is_frontend(const device_node* node)
{
    static constexpr of_device_id frontends[] = {
        {"allwinner,sun4i-a10-display-frontend"}, {"allwinner,sun5i-a13-display-frontend"},
        {"allwinner,sun6i-a31-display-frontend"}, {"allwinner,sun7i-a20-display-frontend"},
        {"allwinner,sun8i-a23-display-frontend"}, {"allwinner,sun8i-a33-display-frontend"},
        {"allwinner,sun9i-a80-display-frontend"},
    };
    return of_match_node(frontends, node) != nullptr;
}

/// Two kinds of output of a timing controller are left out: the TCON TOP, which the mixers lead to anyway,
/// and the panel, which is no component.
bool leads_on(const awtiming_quirks& quirks, const device_node* endpoint, const device_node* remote)
{
    if (node_is_tcon_top(remote)) {
        pr_debug("TCON output endpoint is TCON TOP... skipping\n");
        return false;
    }
    if (!quirks.has_channel_0)
        return true;

    const auto parsed = of_graph_parse_endpoint(endpoint);
    if (!parsed) {
        pr_debug("Couldn't parse endpoint\n");
        return false;
    }
    if (parsed->id == panel_endpoint) {
        pr_debug("Endpoint is our panel... skipping\n");
        return false;
    }
    return true;
}

void sun4i_drv_traverse_endpoints(NodeQueue& queue, const device_node* node, u32 port_id)
{
    const NodeRef port = of_graph_get_port_by_id(node, port_id);
    if (!port) {
        pr_debug("No output to bind on port %d\n", port_id);
        return;
    }

    const of_device_id* tcon = of_match_node(awtiming_of_table, node);
    for (const device_node* endpoint : of_children(port.get())) {
        if (!of_device_is_available(endpoint))
            continue;
        NodeRef remote = of_graph_get_remote_port_parent(endpoint);
        if (!remote)
            pr_debug("Error retrieving the output node\n");
        else if (!tcon || leads_on(*static_cast<const awtiming_quirks*>(tcon->data), endpoint, remote.get()))
            queue.push(std::move(remote));
    }
}

/// Returns whether the node is a component. Frontends and the A80's DEU have no driver, and only
/// lead on.
bool visit(device& master, component_match*& match, NodeQueue& queue, device_node* node)
{
    const bool frontend = sun4i_drv_node_is_frontend(node);
    if (!(frontend || of_device_is_available(node)) || of_device_is_compatible(node, "hdmi-connector"))
        return false;

    const bool component = !frontend && !of_device_is_compatible(node, "allwinner,sun9i-a80-deu");
    if (component) {
        pr_debug("Adding component %pOF\n", static_cast<void*>(node));
        drm_of_component_match_add(master, match, component_compare_of, node);
    }

    sun4i_drv_traverse_endpoints(queue, node, output_port);
    if (node_is_tcon_top(node)) {
        sun4i_drv_traverse_endpoints(queue, node, tcon_top_port::mixer1_output);
        sun4i_drv_traverse_endpoints(queue, node, tcon_top_port::hdmi_output);
    }
    return component;
}

} // namespace

bool sun4i_drv_match_pipelines(device& master, component_match*& match)
{
    NodeQueue queue;
    for (size_t index = 0;; ++index) {
        NodeRef head = of_parse_phandle(master.of_node, "allwinner,pipelines", index);
        if (!head)
            break;
        queue.push(std::move(head));
    }

    bool found = false;
    for (int visits = 0; !queue.empty() && visits < max_visits; ++visits)
        found |= visit(master, match, queue, queue.pop().get());
    return found;
}

} // namespace vestrel::kernel::sun4i
