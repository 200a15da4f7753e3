// The devices that stray from the protocol, and the machines whose firmware describes theirs wrongly.
#pragma once

#include <optional>
#include <string_view>

#include "base/math.h"
#include "drivers/hid/hidlink/protocol.h"

namespace vestrel::kernel::hidlink {

/// It does not acknowledge a reset.
inline constexpr u32 HIDLINK_Q_SKIP_RESET_WAIT = bit(0);
/// It interrupts when it has no data.
inline constexpr u32 HIDLINK_Q_IGNORE_FFFF_LENGTH = bit(1);
inline constexpr u32 HIDLINK_Q_RESET_AT_RESUME = bit(2);
/// The length fields of its input reports cannot be trusted.
inline constexpr u32 HIDLINK_Q_CLAMP_INPUT_LENGTH = bit(3);
inline constexpr u32 HIDLINK_Q_NO_POWER_ON_AFTER_RESET = bit(4);
inline constexpr u32 HIDLINK_Q_STAY_ON_IN_SUSPEND = bit(5);
inline constexpr u32 HIDLINK_Q_SLOW_RESUME = bit(6);
inline constexpr u32 HIDLINK_Q_POWER_ON_AFTER_ADD = bit(7);

u32 hidlink_lookup_quirks(u16 vendor, u16 product);

/// Descriptors that stand in for those of the I2C device of this name.
struct hidlink_desc_override {
    const hidlink_desc* hid_descriptor;
    Bytes report_descriptor;
    const char* i2c_name;
};

extern const hidlink_desc_override sipodev_desc;

/// What this machine needs for that device, if anything.
const hidlink_desc* hidlink_get_dmi_hidlink_desc_override(std::string_view i2c_name);
std::optional<Bytes> hidlink_get_dmi_hid_report_desc_override(std::string_view i2c_name);
/// These are quirks of the HID core.
u32 hidlink_get_dmi_quirks(u16 vendor, u16 product);

} // namespace vestrel::kernel::hidlink
