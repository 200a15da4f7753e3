// A front end of hidlink for a device that has its own "vdd" supply. It reaches what the ACPI front end
// never asks of the core: switching the power, and quirks of the HID core ("vestrel,hid-quirks").
#include "drivers/hid/hidlink/hidlink.h"
#include "platform/include/regulator.h"

namespace vestrel::kernel::hidlink {
namespace {

/// The supply has no owner, which would hide it from the checks if the core left it on or took it twice.
struct SuppliedDevice : hidlink_ops {
    regulator* vdd = nullptr;
    int enables = 0;
};

Result<> supply_on(hidlink_ops& ops)
{
    auto& front_end = static_cast<SuppliedDevice&>(ops);
    TRY(regulator_enable(front_end.vdd)).release();
    ++front_end.enables;
    return {};
}

/// A resume goes on although the supply has failed, so there may be nothing to switch off.
void supply_off(hidlink_ops& ops)
{
    auto& front_end = static_cast<SuppliedDevice&>(ops);
    if (front_end.enables == 0)
        return pr_err("hidlink_supplied: the supply is off already\n");
    --front_end.enables;
    regulator_disable(front_end.vdd);
}

Result<> probe(i2c_client& client)
{
    const u32 descriptor_register = TRY(of_property_read_u32(client.of_node, "hid-descr-addr"));
    const u32 quirks = of_property_read_u32(client.of_node, "vestrel,hid-quirks").value_or(0);

    regulator* vdd = TRY(devm_regulator_get(client, "vdd"));
    SuppliedDevice& front_end = *TRY(devm_new<SuppliedDevice>(client));
    front_end.power_up = supply_on;
    front_end.power_down = supply_off;
    front_end.vdd = vdd;
    return hidlink_core_probe(client, front_end, static_cast<u16>(descriptor_register), quirks);
}

constexpr of_device_id compatibles[] = {{"vestrel,supplied-hid"}};

constexpr i2c_driver driver{
    .driver = {.name = "hidlink_supplied", .of_match_table = compatibles, .pm = &hidlink_core_pm},
    .probe = probe,
    .remove = hidlink_core_remove,
    .shutdown = hidlink_core_shutdown,
};

} // namespace

MODULE(
        .description = "HID over I2C front end for a simulated board",
        .init = [] { return i2c_register_driver(driver); }, .exit = [] { i2c_del_driver(driver); },
        .of_aliases = compatibles);

} // namespace vestrel::kernel::hidlink
