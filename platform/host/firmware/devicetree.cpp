// Unflattening a devicetree, and the services' own ways of reading it.

#include "platform/host/firmware/devicetree.h"

#include <libfdt.h>

#include <algorithm>
#include <deque>
#include <numeric>

#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

// Builds linked nodes from a flattened devicetree blob and reads cells, strings, specifiers and
// address ranges out of them. load_devicetree checks the blob and has unflatten walk it from the
// root down, so it comes before any lookup. The searches by path, label and phandle share the one
// Tree, and the readers of lists such as "clocks" join a node's cells with the cell count that the
// provider declares.
struct Tree : host::Service {
    // A deque does not move its elements when it grows at the end, so the parent, child and
    // phandle pointers stay good while the recursion adds nodes.
    std::deque<device_node> storage;
    std::vector<device_node*> nodes;
    std::map<u32, device_node*> by_phandle;

    device_node& unflatten(const void* blob, int offset, device_node* parent)
    {
        device_node& node = storage.emplace_back();
        nodes.push_back(&node);
        const std::string full_name = fdt_get_name(blob, offset, nullptr);
        node.name = full_name.substr(0, full_name.find('@'));
        // The root has an empty name and gets "/". Its children take no prefix, as their parent
        // has no parent, so "soc" becomes "/soc" and not "//soc"; a child "i2c@1" of that becomes
        // "/soc/i2c@1".
        node.path = (parent && parent->parent ? parent->path : "") + "/" + full_name;
        node.parent = parent;
        // libfdt gives 0 for a node without a phandle, so 0 never becomes a key and looking it up
        // finds nothing.
        if (const u32 phandle = fdt_get_phandle(blob, offset))
            by_phandle[phandle] = &node;

        int item = 0;
        fdt_for_each_property_offset(item, blob, offset)
        {
            const char* name = nullptr;
            int size = 0;
            const auto* value = static_cast<const u8*>(fdt_getprop_by_offset(blob, item, &name, &size));
            node.properties[name].assign(value, value + size);
        }
        fdt_for_each_subnode(item, blob, offset)
        {
            node.children.push_back(&unflatten(blob, item, &node));
        }
        // Has to follow the children, because a "ports" child must have gathered its own endpoints
        // before they are copied here.
        collect_endpoints(node);
        return node;
    }

    static void collect_endpoints(device_node& node)
    {
        for (const device_node* child : node.children) {
            if (child->name == "port" || child->name == "ports") {
                // The children of a "port" are the endpoints themselves, while a "ports" node has
                // already collected those of the ports inside it.
                const auto& below = child->name == "port" ? child->children : child->endpoints;
                node.endpoints.insert(node.endpoints.end(), below.begin(), below.end());
            }
        }
    }

    void check_released() override
    {
        for (const device_node* node : nodes) {
            if (node->references)
                host::violation("never given back: a reference to %pOF (%d)", node, node->references);
        }
    }
};

// A null node, an absent property and one too short for a cell all give the fallback.
u32 cell_count(const device_node* node, const char* property, u32 fallback)
{
    return of_property_read_u32(node, property).value_or(fallback);
}

} // namespace

std::vector<u32> device_node::cells(std::string_view property) const
{
    std::vector<u32> values;
    if (const auto found = properties.find(property); found != properties.end()) {
        // The number of values read so far is also the index of the next cell, and the loop ends
        // at the first one that cannot be read.
        while (const auto cell = read_at<be32>(found->second, values.size() * sizeof(u32)))
            values.push_back(*cell);
    }
    return values;
}

std::vector<std::string> device_node::strings(std::string_view property) const
{
    std::vector<std::string> values;
    while (const auto text = of_property_read_string(this, std::string{property}.c_str(), values.size()))
        values.emplace_back(*text);
    return values;
}

void device_node::set_cells(const std::string& property, const std::vector<u32>& values)
{
    // Stored big-endian, as in the blob, so the same readers work on changed properties.
    const std::vector<be32> stored{values.begin(), values.end()};
    const Bytes bytes = bytes_in(stored);
    properties[property].assign(bytes.begin(), bytes.end());
}

void device_node::set_string(const std::string& property, std::string_view value)
{
    properties[property].assign(value.begin(), value.end());
    // The string readers look for this terminator and would not find the string without it.
    properties[property].push_back(0);
}

namespace host {

Result<> load_devicetree(Bytes blob)
{
    // The full check lets a tree without a root node pass.
    if (blob.size() < sizeof(fdt_header) || fdt_check_full(blob.data(), blob.size()) != 0 ||
        !fdt_get_name(blob.data(), 0, nullptr))
        return Error::einval;
    service<Tree>().unflatten(blob.data(), 0, nullptr);
    return {};
}

const std::vector<device_node*>& all_nodes()
{
    return service<Tree>().nodes;
}

device_node* node_at_path(std::string_view path)
{
    const auto found = std::ranges::find(all_nodes(), path, &device_node::path);
    return found == all_nodes().end() ? nullptr : *found;
}

device_node& node(std::string_view label_or_path)
{
    // A label is turned into a path by the "/__symbols__" node. If that has no such property, the
    // text itself is taken as the path.
    const std::string name{label_or_path};
    const char* path =
        of_property_read_string(node_at_path("/__symbols__"), name.c_str()).value_or(name.c_str());
    device_node* found = node_at_path(path);
    if (!found)
        panic("the devicetree has no node %s", path);
    return *found;
}

device_node* node_of_phandle(u32 phandle)
{
    const auto& by_phandle = service<Tree>().by_phandle;
    const auto found = by_phandle.find(phandle);
    return found == by_phandle.end() ? nullptr : found->second;
}

std::optional<Specifier> specifier_at(const device_node* node, const char* list, const char* cells_name,
                                      size_t index)
{
    const std::vector<u32> cells = node ? node->cells(list) : std::vector<u32>{};
    // Entries differ in length, so those before the wanted one have to be stepped over. With cells
    // {1, 5, 2, 7, 8}, where provider 1 takes one argument and provider 2 takes two, index 1 skips
    // two cells and gives provider 2 with {7, 8}.
    for (std::span rest{cells}; !rest.empty(); --index) {
        device_node* provider = node_of_phandle(rest.front());
        // An unknown phandle counts as an entry without arguments, so it takes up one cell. It
        // ends the search only when it is the entry asked for.
        const auto arguments = slice(rest, 1, cell_count(provider, cells_name, 0));
        if (!arguments || (index == 0 && !provider))
            break;
        if (index == 0)
            return Specifier{provider, {arguments->begin(), arguments->end()}};
        rest = rest.subspan(1 + arguments->size());
    }
    return std::nullopt;
}

std::optional<Specifier> specifier_named(const device_node* node, const char* list, const char* cells_name,
                                         const char* names, const char* name)
{
    const Result<size_t> index = name ? of_property_match_string(node, names, name) : Result<size_t>{0U};
    return index ? specifier_at(node, list, cells_name, *index) : std::nullopt;
}

std::optional<resource> address_range(const device_node* node, size_t index)
{
    if (!node)
        return std::nullopt;
    // The parent's cell counts govern "reg", not the node's own; 2 and 1 stand in when it has
    // none.
    const u32 address_cells = cell_count(node->parent, "#address-cells", 2);
    const u32 size_cells = cell_count(node->parent, "#size-cells", 1);
    const std::vector<u32> cells = node->cells("reg");
    const auto entry =
        slice(std::span{cells}, index * (address_cells + size_cells), address_cells + size_cells);
    // With no size cells "reg" holds a bare address, from which no range can be made.
    if (!entry || size_cells == 0)
        return std::nullopt;

    const auto number = [](std::span<const u32> parts) {
        return std::accumulate(parts.begin(), parts.end(), u64{0},
                               [](u64 high, u32 low) { return high << 32 | low; });
    };
    // The end is inclusive: with two address cells and one size cell, {0, 0x1000, 0x100} gives
    // 0x1000 to 0x10ff.
    const u64 start = number(entry->first(address_cells));
    return resource{start, start + number(entry->last(size_cells)) - 1};
}

} // namespace host
} // namespace vestrel::kernel
