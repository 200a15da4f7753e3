// The records and numbers of the HID over I2C protocol, version 1.0.
#pragma once

#include "base/bytes.h"

namespace vestrel::kernel::hidlink {

struct hidlink_desc {
    le16 wHIDDescLength;
    le16 bcdVersion;
    le16 wReportDescLength;
    le16 wReportDescRegister;
    le16 wInputRegister;
    le16 wMaxInputLength;
    le16 wOutputRegister;
    le16 wMaxOutputLength;
    le16 wCommandRegister;
    le16 wDataRegister;
    le16 wVendorID;
    le16 wProductID;
    le16 wVersionID;
    le32 reserved;
};
static_assert(sizeof(hidlink_desc) == 30 && offsetof(hidlink_desc, wCommandRegister) == 16);

inline constexpr u16 protocol_version = 0x0100;

enum class Opcode : u8 { reset = 1, get_report = 2, set_report = 3, set_power = 8 };
enum class PowerState : u8 { on = 0, sleep = 1 };
enum class WireType : u8 { none = 0, input = 1, output = 2, feature = 3 };

/// A report id from this one on does not fit beside the type, and follows the opcode.
inline constexpr u8 extended_report_id = 0x0f;

/// Every report on the wire begins with its length, which counts itself.
inline constexpr size_t length_field_size = sizeof(le16);

/// The most that a command adds to a report's data: the command register, the type and id, the opcode, an
/// extended id, the data register, the length and the report id.
inline constexpr size_t command_overhead = 2 + 1 + 1 + 1 + 2 + length_field_size + 1;

} // namespace vestrel::kernel::hidlink
