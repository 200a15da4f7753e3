// The front end for HID-over-I2C devices that ACPI firmware describes, and whose power it manages.

#include "drivers/hid/hidlink/hidlink.h"
#include "platform/include/acpi.h"

namespace vestrel::kernel::hidlink {
namespace {

struct hidlink_acpi_device : hidlink_ops {
    acpi_device* adev = nullptr;
};

constexpr acpi_device_id hidlink_acpi_match[] = {{"ACPI0C50"}, {"PNP0C50"}};
constexpr const char* aliases[] = {"acpi*:PNP0C50:*", "acpi*:ACPI0C50:*"};

/// Refused even when they also carry one of the identifiers above.
constexpr acpi_device_id hidlink_acpi_blacklist[] = {{"CHPN0001"}, {"IDEA5002"}};

/// 3cdff6f7-4267-4555-ad05-b30a3d8938de
constexpr guid_t hidlink_guid{0xf7, 0xf6, 0xdf, 0x3c, 0x67, 0x42, 0x55, 0x45,
                              0xad, 0x05, 0xb3, 0x0a, 0x3d, 0x89, 0x38, 0xde};
constexpr u64 dsm_revision = 1;
constexpr u64 dsm_get_descriptor_register = 1;

Result<u16> get_descriptor_register(const acpi_device* adev)
{
    const acpi_handle handle = acpi_device_handle(adev);
    const auto result = acpi_evaluate_dsm(handle, hidlink_guid, dsm_revision, dsm_get_descriptor_register);
    if (!result || result->type != AcpiType::integer) {
        acpi_handle_printk(LogLevel::error, handle, "Error _DSM call to get HID descriptor address failed\n");
        return Error::enodev;
    }
    return static_cast<u16>(result->integer);
}

void hidlink_acpi_shutdown_tail(hidlink_ops& ops)
{
    std::ignore =
        acpi_device_set_power(*static_cast<hidlink_acpi_device&>(ops).adev, AcpiPowerState::d3_cold);
}

/// The answer is known already, but the method may also be what sets the device up.
void hidlink_acpi_restore_sequence(hidlink_ops& ops)
{
    std::ignore = get_descriptor_register(static_cast<hidlink_acpi_device&>(ops).adev);
}

Result<> hidlink_acpi_probe(i2c_client& client)
{
    acpi_device* adev = is_acpi_device_node(client.of_node) ? to_acpi_device_node(client.of_node) : nullptr;
    if (acpi_match_device_ids(adev, hidlink_acpi_blacklist))
        return Error::enodev;
    // A client without a companion has no method to ask, and gets no further.
    const u16 descriptor_register = TRY(get_descriptor_register(adev));

    hidlink_acpi_device& front_end = *TRY(devm_new<hidlink_acpi_device>(client));
    front_end.shutdown_tail = hidlink_acpi_shutdown_tail;
    front_end.restore_sequence = hidlink_acpi_restore_sequence;
    front_end.adev = adev;

    std::ignore = acpi_device_fix_up_power(*adev);
    return hidlink_core_probe(client, front_end, descriptor_register, 0);
}

constexpr i2c_driver hidlink_acpi_driver{
    .driver = {.name = "hidlink_acpi", .pm = &hidlink_core_pm},
    .probe_type = ProbeType::prefer_asynchronous,
    .acpi_match_table = hidlink_acpi_match,
    .probe = hidlink_acpi_probe,
    .remove = hidlink_core_remove,
    .shutdown = hidlink_core_shutdown,
};

Result<> hidlink_acpi_init()
{
    return i2c_register_driver(hidlink_acpi_driver);
}

void hidlink_acpi_exit()
{
    i2c_del_driver(hidlink_acpi_driver);
}

} // namespace

MODULE(.description = "HID over I2C ACPI driver", .init = hidlink_acpi_init, .exit = hidlink_acpi_exit,
       .aliases = aliases);

} // namespace vestrel::kernel::hidlink
