// The ACPI devices and the DMI data of the machine.
#include "platform/host/firmware/firmware_tables.h"

#include <algorithm>
#include <map>

#include "platform/host/faults.h"
#include "platform/host/machine.h"
#include "platform/host/modules.h"
#include "platform/include/dmi.h"

namespace vestrel::kernel {
namespace {

// Keeps the ACPI devices and DMI strings that a board supplies and answers the modules' queries
// from them. provide_acpi_device files a device under its devicetree node, and that node is the
// key by which to_acpi_device_node finds it again. The calls on a device then run the functions
// the board put in it, while dmi_first_match compares rows with the two stored strings.
struct FirmwareTables : host::Service {
    std::map<const device_node*, acpi_device> devices;
    std::map<std::string, unsigned> instances;
    std::string sys_vendor;
    std::string product_name;
};

FirmwareTables& tables()
{
    return host::service<FirmwareTables>();
}

} // namespace

void host::provide_acpi_device(const device_node& node, acpi_device adev)
{
    // The list of ids must not be empty, or at() throws.
    const std::string& hardware_id = adev.ids.at(0);
    // Instances count from 0 for each hardware id, in hex: the first "ABCD0001" is named
    // "ABCD0001:00" and the second "ABCD0001:01".
    adev.name = format("%s:%02x", hardware_id.c_str(), tables().instances[hardware_id]++);

    // The ids "A" and "B" give "acpi:A:B:".
    std::string alias = "acpi:";
    for (const std::string& id : adev.ids)
        alias += id + ':';
    announce_alias(alias);
    // A node that already has a device keeps it, since emplace does not replace.
    tables().devices.emplace(&node, std::move(adev));
}

void host::provide_dmi(std::string sys_vendor, std::string product_name)
{
    tables().sys_vendor = std::move(sys_vendor);
    tables().product_name = std::move(product_name);
}

bool is_acpi_device_node(const device_node* node)
{
    return tables().devices.contains(node);
}

acpi_device* to_acpi_device_node(const device_node* node)
{
    return is_acpi_device_node(node) ? &tables().devices.at(node) : nullptr;
}

Result<> acpi_match_device_ids(const acpi_device* adev, std::span<const acpi_device_id> table)
{
    const auto is_among_ids = [&](const acpi_device_id& row) {
        return std::ranges::count(adev->ids, row.id) != 0;
    };
    // The null test has to come first, as the lambda reads through adev.
    return adev && std::ranges::any_of(table, is_among_ids) ? Error::none : Error::enoent;
}

Box<acpi_object> acpi_evaluate_dsm(acpi_handle handle, const guid_t& uuid, u64 revision, u64 function)
{
    // A null handle, a function without an answer and a failed allocation all end in a null box.
    const auto result = handle ? handle->dsm(uuid, revision, function) : std::nullopt;
    return result ? make_box<acpi_object>(*result).value_or({}) : nullptr;
}

Result<> acpi_device_fix_up_power(acpi_device& adev)
{
    return acpi_device_set_power(adev, AcpiPowerState::d0);
}

Result<> acpi_device_set_power(acpi_device& adev, AcpiPowerState state)
{
    // Placed before the change, so an injected failure leaves the device in its former power
    // state.
    TRY(host::fault_point("acpi_device_set_power", Error::eio, adev.name));
    adev.set_power(state);
    return {};
}

void acpi_handle_printk(LogLevel level, acpi_handle handle, const char* message)
{
    dev_printk(level, nullptr, "ACPI: %s: %s", handle ? handle->name.c_str() : "no device", message);
}

const dmi_system_id* dmi_first_match(std::span<const dmi_system_id> table)
{
    const auto found = std::ranges::find_if(table, [](const dmi_system_id& row) {
        // Both strings have to be equal in full, and the first such row wins.
        return row.sys_vendor == tables().sys_vendor && row.product_name == tables().product_name;
    });
    return found != table.end() ? &*found : nullptr;
}

} // namespace vestrel::kernel
