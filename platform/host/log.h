// Reading the kernel log. An error or a warning that nobody expected is a violation.
#pragma once

#include <cstdarg>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/tasks/scheduler.h"
#include "platform/include/log.h"

namespace vestrel::kernel::host {

struct LogLine {
    Duration time;
    LogLevel level;
    /// "<driver> <device>: <message>", without the newline. warn_on gives "WARNING in <function>".
    std::string text;
};

const std::vector<LogLine>& log_lines();
/// How many lines hold this text, traces included.
size_t times_logged(std::string_view text);
void print_log(std::ostream&, LogLevel most_verbose);

/// Lines that hold this text are in order; and by the end there has to be one.
void expect_log(std::string text);
/// Lines that hold this text are in order, if they come. The empty text allows all.
void allow_log(std::string text);
/// Holds the log against both, as Machine::finish does.
void check_log();

/// For services that add logging calls of their own.
std::string vformat(const char* format, va_list);
void log(LogLevel, const device* origin, std::string message);

} // namespace vestrel::kernel::host

/// In a function whose last named parameter is a format: the text that it and the further arguments make.
#define FORMAT_ARGUMENTS(format)                                                                             \
    ({                                                                                                       \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        std::string formatted = ::vestrel::kernel::host::vformat(format, arguments);                         \
        va_end(arguments);                                                                                   \
        formatted;                                                                                           \
    })
