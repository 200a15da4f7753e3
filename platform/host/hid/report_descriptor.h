// The parser of HID report descriptors (HID 1.11, 6.2.2), and access to the fields of a report.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/include/hid.h"

namespace vestrel::kernel::host {

/// The page in the upper half, the id in the lower.
using HidUsage = u32;

struct HidCollection {
    /// 0 physical, 1 application, 2 logical.
    u32 kind;
    HidUsage usage;
    std::optional<size_t> parent;
};

struct HidRange {
    i64 minimum = 0;
    i64 maximum = 0;

    bool operator==(const HidRange&) const = default;
};

/// One Input, Output or Feature item: `count` values of `size` bits each, from bit `offset` on.
struct HidField {
    HidReportType type;
    u8 report_id;
    u32 offset;
    u32 size;
    u32 count;
    bool constant;
    /// Otherwise an array, whose values name usages.
    bool variable;
    bool relative;
    std::vector<HidRange> usages;
    HidRange logical;
    HidRange physical;
    u32 unit;
    i32 unit_exponent;
    std::optional<size_t> collection;

    /// The last usage goes for all further values too. 0 when there is none.
    HidUsage usage(u32 index) const;
    /// Counts per millimetre when the unit is a length in centimetres or inches, else 0.
    i32 resolution() const;
};

struct ReportDescriptor {
    std::vector<HidCollection> collections;
    std::vector<HidField> fields;
    /// By HidReportType.
    std::array<std::vector<hid_report>, 3> reports;

    const hid_report* find_report(HidReportType, u8 id) const;
    /// The innermost collection with this usage that holds the field.
    std::optional<size_t> enclosing(const HidField&, HidUsage) const;
};

/// einval for anything that is not a whole, balanced run of known items within the core's limits.
Result<ReportDescriptor> parse_report_descriptor(Bytes);

/// That of a device which has been added.
const ReportDescriptor& report_descriptor_of(const hid_device&);

/// One value of at most 32 bits in a report. The data, which has no id, must be long enough for it.
struct HidControl {
    u32 offset;
    u32 size;
    HidRange logical;
    /// That of its field.
    i32 resolution = 0;

    i64 read(Bytes data) const;
    void write(MutableBytes data, u32 value) const;
};

} // namespace vestrel::kernel::host
