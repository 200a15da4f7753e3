// Telling one machine from another by what its firmware's DMI tables call it.
#pragma once

#include <span>

namespace vestrel::kernel {

/// Both texts have to match exactly.
struct dmi_system_id {
    const char* ident;
    const char* sys_vendor;
    const char* product_name;
    const void* driver_data;
};

/// The first row that is about this machine, or null.
const dmi_system_id* dmi_first_match(std::span<const dmi_system_id> table);

} // namespace vestrel::kernel
