// Finds a system controller's register map from a consumer's node.
#include "platform/include/syscon.h"

#include <algorithm>

#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"

namespace vestrel::kernel {

Result<regmap*> syscon_regmap_lookup_by_phandle_args(const device_node* node, const char* property,
                                                     std::span<u32> arguments)
{
    TRY(host::fault_point("syscon_regmap_lookup_by_phandle_args", Error::enomem, property));
    if (!of_property_present(node, property))
        return Error::enoent;

    const std::vector<u32> cells = node->cells(property);
    // The first cell is the phandle, so two arguments need at least three cells; further cells are
    // ignored.
    if (cells.size() <= arguments.size())
        return Error::einval;
    device_node* controller = host::node_of_phandle(cells[0]);
    if (!of_device_is_compatible(controller, "syscon"))
        return Error::einval;

    // Copied only after the checks, so a bad property leaves the caller's span untouched; a
    // failure to make the map does not.
    std::copy_n(cells.begin() + 1, arguments.size(), arguments.begin());
    return device_node_to_regmap(controller);
}

} // namespace vestrel::kernel
