// Devices that ACPI firmware describes: their identifiers, device-specific methods and power states.
#pragma once

#include <array>
#include <span>

#include "platform/include/device.h"

namespace vestrel::kernel {

struct acpi_device;
/// A place in the firmware's namespace.
using acpi_handle = const acpi_device*;

bool is_acpi_device_node(const device_node*);
/// Null for a node that is not one.
acpi_device* to_acpi_device_node(const device_node*);

/// Null for no device.
inline acpi_handle acpi_device_handle(const acpi_device* adev)
{
    return adev;
}

struct acpi_device_id {
    const char* id;
};

/// Succeeds when the hardware id or a compatible id is in the table. No device matches nothing.
Result<> acpi_match_device_ids(const acpi_device*, std::span<const acpi_device_id> table);

/// With its first three groups in little-endian order.
using guid_t = std::array<u8, 16>;

enum class AcpiType { integer, buffer };

struct acpi_object {
    AcpiType type;
    u64 integer;
};

/// Calls the device's _DSM without arguments. Empty when that fails, or there is none.
Box<acpi_object> acpi_evaluate_dsm(acpi_handle, const guid_t&, u64 revision, u64 function);

enum class AcpiPowerState { d0 = 0, d3_cold = 4 };

/// Powers up a device whose firmware does not say in which state it is.
Result<> acpi_device_fix_up_power(acpi_device&);
Result<> acpi_device_set_power(acpi_device&, AcpiPowerState);

void acpi_handle_printk(LogLevel, acpi_handle, const char* message);

} // namespace vestrel::kernel
