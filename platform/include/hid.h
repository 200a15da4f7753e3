// The HID core as a transport sees it: it hands over descriptors and reports, and carries out requests.
#pragma once

#include <array>
#include <span>

#include "base/bytes.h"
#include "platform/include/device.h"
#include "platform/include/input_codes.h"

namespace vestrel::kernel {

inline constexpr size_t HID_MAX_DESCRIPTOR_SIZE = 4096;
/// A descriptor that declares a longer report does not parse.
inline constexpr size_t HID_MAX_REPORT_SIZE = 16 * KiB;

inline constexpr u16 HID_GROUP_GENERIC = 0x0001;
inline constexpr u16 HID_GROUP_MULTITOUCH = 0x0004;
inline constexpr u16 HID_GROUP_RMI = 0x0100;

inline constexpr u32 HID_QUIRK_X_INVERT = bit(12);
inline constexpr u32 HID_QUIRK_Y_INVERT = bit(13);
/// The device works only once its panel is enabled, not as soon as that is prepared.
inline constexpr u32 HID_QUIRK_FOLLOW_PANEL_ENABLE = bit(23);

inline constexpr u32 HID_CLAIMED_INPUT = bit(0);

enum class HidReportType { input, output, feature };
enum class HidRequest { get_report = 1, set_report = 9 };

struct hid_report {
    u8 id;
    /// In bits, without the id.
    u32 size;
};

/// The reports of one type.
struct hid_report_enum {
    /// Whether each begins with its id.
    bool numbered = false;
    std::span<const hid_report> reports;
};

struct hid_device_id {
    u16 bus;
    u16 group;
    u16 vendor;
    u16 product;
    u32 driver_data;
};

struct hid_device;

/// The first byte of a request's buffer is the report id, 0 for none. Requests yield a number of bytes.
struct hid_ll_driver {
    Result<> (*start)(hid_device&);
    void (*stop)(hid_device&);
    Result<> (*open)(hid_device&);
    void (*close)(hid_device&);
    /// Gets the report descriptor and gives it to hid_parse_report.
    Result<> (*parse)(hid_device&);
    Result<size_t> (*raw_request)(hid_device&, u8 report_number, MutableBytes, HidReportType, HidRequest);
    Result<size_t> (*output_report)(hid_device&, Bytes);
};

struct hid_device {
    /// The transport fills these, and the device's parent.
    device dev;
    const hid_ll_driver* ll_driver = nullptr;
    void* driver_data = nullptr;
    u16 bus = 0;
    u16 vendor = 0;
    u16 product = 0;
    u16 version = 0;
    u32 initial_quirks = 0;
    std::array<char, 128> name{};
    std::array<char, 64> phys{};

    /// The core fills these. The reports are by HidReportType.
    std::array<hid_report_enum, 3> report_enum{};
    u16 group = 0;
    u32 claimed = 0;
};

/// Takes the device away from its driver first, if it was added.
void hid_destroy_device(hid_device*);
using HidDevice = Owner<hid_device, hid_destroy_device>;
Result<HidDevice> hid_allocate_device();

/// Parses, starts and connects the device. After a failure it may be tried again.
Result<> hid_add_device(hid_device&);
Result<> hid_parse_report(hid_device&, Bytes descriptor);

enum class ReportContext { interrupt, request };

/// The report is the first `size` bytes of `buffer`; one that is too short is padded in the rest.
Result<> hid_safe_input_report(hid_device&, HidReportType, MutableBytes buffer, size_t size, ReportContext);

Result<> hid_driver_suspend(hid_device&);
/// For a device that may have lost its settings.
Result<> hid_driver_reset_resume(hid_device&);

} // namespace vestrel::kernel
