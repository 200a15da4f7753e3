// The tables of quirks, by device and by machine.
#include "drivers/hid/hidlink/quirks.h"

#include "platform/include/dmi.h"
#include "platform/include/hid.h"

namespace vestrel::kernel::hidlink {
namespace {

constexpr u16 any_product = 0xffff;

struct DeviceQuirks {
    u16 vendor;
    u16 product;
    u32 quirks;
};

/// The last row that matches holds.
constexpr DeviceQuirks hidlink_quirks[] = {
    {0x0911, 0x5288, HIDLINK_Q_SKIP_RESET_WAIT},
    {0x103c, 0x184f, HIDLINK_Q_SKIP_RESET_WAIT},
    {0x2386, 0x3118, HIDLINK_Q_SKIP_RESET_WAIT},
    {0x044e, any_product, HIDLINK_Q_RESET_AT_RESUME},
    {0x06cb, 0x7a13, HIDLINK_Q_RESET_AT_RESUME},
    {0x048d, 0x837a, HIDLINK_Q_CLAMP_INPUT_LENGTH},
    {0x0488, 0x1063, HIDLINK_Q_STAY_ON_IN_SUSPEND},
    {0x6243, any_product, HIDLINK_Q_POWER_ON_AFTER_ADD},
    {0x04f3, any_product, HIDLINK_Q_NO_POWER_ON_AFTER_RESET | HIDLINK_Q_IGNORE_FFFF_LENGTH},
    {0x27c6, 0x0d42, HIDLINK_Q_SLOW_RESUME},
    {0x36b6, 0xc001, HIDLINK_Q_SKIP_RESET_WAIT},
};

constexpr dmi_system_id hidlink_dmi_desc_override_table[] = {
    {"Teclast F6 Pro", "TECLAST", "F6 Pro", &sipodev_desc},
    {"Teclast F7", "TECLAST", "F7", &sipodev_desc},
    {"Trekstor Primebook C13", "TREKSTOR", "Primebook C13", &sipodev_desc},
    {"Trekstor Primebook C11", "TREKSTOR", "Primebook C11", &sipodev_desc},
    {"Trekstor Primebook C11B", "TREKSTOR", "Primebook C11B", &sipodev_desc},
    {"Trekstor SURFBOOK E11B", "TREKSTOR", "SURFBOOK E11B", &sipodev_desc},
    {"Direkt-Tek DTLAPY116-2", "Direkt-Tek", "DTLAPY116-2", &sipodev_desc},
    {"Direkt-Tek DTLAPY133-1", "Direkt-Tek", "DTLAPY133-1", &sipodev_desc},
    {"Mediacom Flexbook Edge 11", "MEDIACOM", "FlexBook edge11 - M-FBE11", &sipodev_desc},
    {"Mediacom FlexBook edge 13", "MEDIACOM", "FlexBook_edge13-M-FBE13", &sipodev_desc},
    {"Odys Winbook 13", "AXDIA International GmbH", "WINBOOK 13", &sipodev_desc},
    {"iBall Aer3", "iBall", "Aer3", &sipodev_desc},
    {"Schneider SCL142ALM", "SCHNEIDER", "SCL142ALM", &sipodev_desc},
    {"Vero K147", "VERO", "K147", &sipodev_desc},
};

constexpr hid_device_id hidlink_elan_flipped_quirks{
    .bus = BUS_I2C,
    .group = HID_GROUP_MULTITOUCH,
    .vendor = 0x04f3,
    .product = 0x2dcd,
    .driver_data = HID_QUIRK_X_INVERT | HID_QUIRK_Y_INVERT,
};

constexpr dmi_system_id hidlink_dmi_quirk_table[] = {
    {"DynaBook K50/FR", "Dynabook Inc.", "dynabook K50/FR", &hidlink_elan_flipped_quirks},
};

template <class Record>
const Record* record_for_this_machine(std::span<const dmi_system_id> table)
{
    const dmi_system_id* machine = dmi_first_match(table);
    return machine ? static_cast<const Record*>(machine->driver_data) : nullptr;
}

const hidlink_desc_override* find_override(std::string_view i2c_name)
{
    const auto* found = record_for_this_machine<hidlink_desc_override>(hidlink_dmi_desc_override_table);
    return found && found->i2c_name == i2c_name ? found : nullptr;
}

} // namespace

u32 hidlink_lookup_quirks(u16 vendor, u16 product)
{
    u32 quirks = 0;
    for (const DeviceQuirks& row : hidlink_quirks) {
        if (row.vendor == vendor && (row.product == any_product || row.product == product))
            quirks = row.quirks;
    }
    return quirks;
}

const hidlink_desc* hidlink_get_dmi_hidlink_desc_override(std::string_view i2c_name)
{
    const hidlink_desc_override* found = find_override(i2c_name);
    return found ? found->hid_descriptor : nullptr;
}

std::optional<Bytes> hidlink_get_dmi_hid_report_desc_override(std::string_view i2c_name)
{
    const hidlink_desc_override* found = find_override(i2c_name);
    return found ? std::optional{found->report_descriptor} : std::nullopt;
}

u32 hidlink_get_dmi_quirks(u16 vendor, u16 product)
{
    const auto* id = record_for_this_machine<hid_device_id>(hidlink_dmi_quirk_table);
    return id && id->vendor == vendor && id->product == product ? id->driver_data : 0;
}

} // namespace vestrel::kernel::hidlink
