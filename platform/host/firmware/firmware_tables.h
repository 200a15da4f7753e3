// Where a board's firmware tables plug into the machine: ACPI devices and the DMI data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/acpi.h"

namespace vestrel::kernel {

struct acpi_device {
    /// The hardware id, then the compatible ids.
    std::vector<std::string> ids;
    std::function<std::optional<acpi_object>(const guid_t&, u64 revision, u64 function)> dsm;
    std::function<void(AcpiPowerState)> set_power;
    /// "<hardware id>:<instance>", which the machine fills in.
    std::string name = {};
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// Makes this what the firmware says about the device of a node, and announces its alias.
void provide_acpi_device(const device_node&, acpi_device);
void provide_dmi(std::string sys_vendor, std::string product_name);

} // namespace vestrel::kernel::host
