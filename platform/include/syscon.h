// System controllers: blocks of assorted registers that several devices reach through a phandle.
#pragma once

#include "platform/include/regmap.h"

namespace vestrel::kernel {

/// The map of the "syscon" node that `property` points at; `arguments` takes the cells after the phandle.
/// enoent without the property, einval when it is too short or points at anything else.
Result<regmap*> syscon_regmap_lookup_by_phandle_args(const device_node*, const char* property,
                                                     std::span<u32> arguments);

} // namespace vestrel::kernel
