// The descriptors of a touchpad that has no usable ones of its own.
#include "drivers/hid/hidlink/quirks.h"

#include <algorithm>

#include "drivers/hid/hidlink/report-items.h"

namespace vestrel::kernel::hidlink {
namespace {

using namespace items;

/// Pages and usages from the HID Usage Tables.
namespace desktop {
constexpr u16 page = 0x01, pointer = 0x01, mouse = 0x02, x = 0x30, y = 0x31;
}
namespace button {
constexpr u16 page = 0x09;
}
namespace digitizer {
constexpr u16 page = 0x0d, touch_pad = 0x05, device_configuration = 0x0e, finger = 0x22, tip_switch = 0x42,
              confidence = 0x47, contact_identifier = 0x51, input_mode = 0x52, contact_count = 0x54,
              contact_count_maximum = 0x55, scan_time = 0x56, surface_switch = 0x57, button_switch = 0x58,
              pad_type = 0x59, latency_mode = 0x60;
}
namespace vendor {
constexpr u16 page = 0xff00, data_block = 0xc5;
}

// A size, count or limit holds until it is set again, so only the changes are written.
// clang-format off
constexpr Items mouse =
    usage_page(desktop::page) + usage(desktop::mouse) + collection(application) + report_id(1) +
        usage(desktop::pointer) + collection(physical) +
            usage_page(button::page) + usage_minimum(1) + usage_maximum(2) +
                logical_minimum(0) + logical_maximum(1) + report_size(1) + report_count(2) + input(absolute) +
            report_count(6) + input(padding) +
            usage_page(desktop::page) + usage(desktop::x) + usage(desktop::y) +
                logical_minimum(-127) + logical_maximum(127) + report_size(8) + report_count(2) + input(relative) +
        end_collection +
    end_collection;

constexpr Items finger =
    usage_page(digitizer::page) + usage(digitizer::finger) + collection(logical) +
        usage(digitizer::confidence) + usage(digitizer::tip_switch) +
            logical_minimum(0) + logical_maximum(1) + report_size(1) + report_count(2) + input(absolute) +
        usage(digitizer::contact_identifier) +
            logical_maximum(5) + report_size(3) + report_count(1) + input(absolute) +
        input(padding) +
        push + usage_page(desktop::page) + unit_exponent(-2) + unit(centimetre) + physical_minimum(0) +
            report_size(16) +
            usage(desktop::x) + logical_maximum(2628) + physical_maximum(1050) + input(absolute) +
            usage(desktop::y) + logical_maximum(1332) + physical_maximum(700) + input(absolute) +
        pop +
    end_collection;

constexpr Items touch_pad =
    usage_page(digitizer::page) + usage(digitizer::touch_pad) + collection(application) +
        report_id(4) + finger + finger + finger + finger +
            push + unit_exponent(-4) + unit(second) +
                usage(digitizer::scan_time) + logical_maximum(65535) + report_size(16) + input(absolute) +
            pop +
            usage(digitizer::contact_count) + logical_maximum(127) + report_size(8) + input(absolute) +
            usage_page(button::page) + usage(1) + logical_maximum(1) + report_size(1) + input(absolute) +
            report_count(7) + input(padding) +
        report_id(2) +
            usage_page(digitizer::page) + usage(digitizer::contact_count_maximum) + usage(digitizer::pad_type) +
                logical_maximum(15) + report_size(4) + report_count(2) + feature(absolute) +
        report_id(7) +
            usage(digitizer::latency_mode) +
                logical_maximum(1) + report_size(1) + report_count(1) + feature(absolute) +
            report_count(7) + feature(padding) +
        report_id(6) +
            usage_page(vendor::page) + usage(vendor::data_block) +
                logical_maximum(255) + report_size(8) + report_count(256) + feature(absolute) +
    end_collection;

constexpr Items vendor_values =
    usage_page(vendor::page) + usage(1) + collection(application) + report_id(13) +
        usage(1) + usage(2) + report_size(8) + report_count(2) + feature(absolute) +
    end_collection;

constexpr Items configuration =
    usage_page(digitizer::page) + usage(digitizer::device_configuration) + collection(application) +
        report_id(3) + usage(digitizer::finger) + collection(logical) +
            usage(digitizer::input_mode) +
                logical_maximum(10) + report_size(8) + report_count(1) + feature(absolute) +
        end_collection +
        report_id(5) + usage(digitizer::finger) + collection(physical) +
            usage(digitizer::surface_switch) + usage(digitizer::button_switch) +
                logical_maximum(1) + report_size(1) + report_count(2) + feature(absolute) +
            report_count(6) + feature(padding) +
        end_collection +
    end_collection;
// clang-format on

constexpr auto report_descriptor = [] {
    constexpr Items all = mouse + touch_pad + vendor_values + configuration;
    std::array<u8, all.size> bytes{};
    std::copy_n(all.bytes.begin(), all.size, bytes.begin());
    return bytes;
}();
static_assert(report_descriptor.size() == 475);

constexpr hidlink_desc hid_descriptor{
    .wHIDDescLength = sizeof(hidlink_desc),
    .bcdVersion = protocol_version,
    .wReportDescLength = report_descriptor.size(),
    .wReportDescRegister = 0x0021,
    .wInputRegister = 0x0024,
    .wMaxInputLength = 27,
    .wOutputRegister = 0x0025,
    .wMaxOutputLength = 17,
    .wCommandRegister = 0x0022,
    .wDataRegister = 0x0023,
    .wVendorID = 0x0911,
    .wProductID = 0x5288,
    .wVersionID = 0x0006,
    .reserved = 0,
};

} // namespace

constexpr hidlink_desc_override sipodev_desc{&hid_descriptor, report_descriptor, "SYNA3602:00"};

} // namespace vestrel::kernel::hidlink
