// The probe's report: lines of "probe: TOPIC name=value ..." on the serial port of QEMU's virt machine.
#pragma once

#include <string_view>

#include "base/bytes.h"

namespace vestrel::probe {

/// One line of the report, which ends when the object goes.
class Line : Pinned {
public:
    explicit Line(std::string_view topic);
    ~Line();

    Line& number(std::string_view name, u64 value);
    Line& octal(std::string_view name, u64 value);
    Line& hex(std::string_view name, u64 value);
    Line& address(std::string_view name, const void* value);
    Line& bytes(std::string_view name, Bytes value);
    /// In quotes, with all but plain ASCII escaped as in JSON.
    Line& text(std::string_view name, std::string_view value);
    Line& text(std::string_view name, std::u16string_view value);
};

} // namespace vestrel::probe
