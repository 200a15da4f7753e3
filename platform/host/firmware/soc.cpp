// The running SoC is the one that the root node names in "vestrel,soc-id".
#include "platform/include/soc.h"

#include <fnmatch.h>

#include "platform/host/firmware/devicetree.h"

namespace vestrel::kernel {

const soc_device_attribute* soc_device_match(std::span<const soc_device_attribute> table)
{
    const auto soc_id = of_property_read_string(&host::node("/"), "vestrel,soc-id");
    for (const soc_device_attribute& row : table) {
        if (soc_id && fnmatch(row.soc_id, *soc_id, 0) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace vestrel::kernel
