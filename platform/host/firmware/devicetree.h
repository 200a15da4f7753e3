// The unflattened devicetree, open to the services, to hardware models and to tests that bend a board.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "platform/include/of.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

struct device_node : Pinned {
    /// Without the unit address.
    std::string name;
    std::string path;
    device_node* parent = nullptr;
    std::vector<device_node*> children;
    std::vector<device_node*> endpoints;
    std::map<std::string, std::vector<u8>, std::less<>> properties;
    int references = 0;

    /// Empty for a property that is absent.
    std::vector<u32> cells(std::string_view property) const;
    std::vector<std::string> strings(std::string_view property) const;

    void set_cells(const std::string& property, const std::vector<u32>& values);
    void set_string(const std::string& property, std::string_view value);
    void remove(const std::string& property) { properties.erase(property); }
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// einval for a blob that is not a sound devicetree.
Result<> load_devicetree(Bytes blob);

/// Parents before their children, the root first.
const std::vector<device_node*>& all_nodes();
/// By label or by path; a panic if there is none.
device_node& node(std::string_view label_or_path);
device_node* node_at_path(std::string_view path);
device_node* node_of_phandle(u32 phandle);

/// One entry of a list such as "clocks": the provider, and as many cells as its "#clock-cells" says.
struct Specifier {
    device_node* provider;
    std::vector<u32> cells;
};

std::optional<Specifier> specifier_at(const device_node*, const char* list, const char* cells_name,
                                      size_t index);
/// The entry that `name` has in the list of names, or the first when `name` is null.
std::optional<Specifier> specifier_named(const device_node*, const char* list, const char* cells_name,
                                         const char* names, const char* name);

/// Entry `index` of "reg". Buses map addresses one to one.
std::optional<resource> address_range(const device_node*, size_t index);

} // namespace vestrel::kernel::host
