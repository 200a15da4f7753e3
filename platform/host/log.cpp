/*
 * Collects log lines in a record that belongs to the machine, and judges them at the end. The
 * printing calls format their text and hand it to host::log, which adds the time and the device's
 * prefix. expect_log and allow_log only store texts, which check_log later holds against the
 * lines, so they may come before or after the message they speak of.
 */
#include "platform/host/log.h"

#include <algorithm>
#include <ostream>

#include "platform/host/machine.h"
#include "platform/include/device.h"

namespace vestrel::kernel {
namespace host {
namespace {

struct Log : Service {
    std::vector<LogLine> lines;
    std::vector<std::string> expected;
    std::vector<std::string> allowed;
};

} // namespace

void log(LogLevel level, const device* origin, std::string message)
{
    // Takes off one newline at most.
    if (message.ends_with('\n'))
        message.pop_back();
    if (origin) {
        // A device with no driver bound is logged as "<device>: <message>".
        const std::string driver = origin->driver ? origin->driver->name + std::string{" "} : "";
        message = driver + dev_name(*origin) + ": " + message;
    }
    service<Log>().lines.push_back({now(), level, std::move(message)});
}

const std::vector<LogLine>& log_lines()
{
    return service<Log>().lines;
}

size_t times_logged(std::string_view text)
{
    // Counts lines, not occurrences: a text found twice in one line counts once.
    return std::ranges::count_if(log_lines(), [&](const LogLine& line) { return line.text.contains(text); });
}

void print_log(std::ostream& out, LogLevel most_verbose)
{
    for (const LogLine& line : log_lines()) {
        // A time of 1,234,567 microseconds prints as "[   1.234567]".
        const long microseconds = line.time / 1us;
        if (line.level <= most_verbose)
            out << format("[%4ld.%06ld] ", microseconds / 1'000'000, microseconds % 1'000'000) << line.text
                << '\n';
    }
}

void expect_log(std::string text)
{
    // An expected line must not be reported as unexpected, so the text joins both lists. It is
    // copied here and moved only afterwards.
    allow_log(text);
    service<Log>().expected.push_back(std::move(text));
}

void allow_log(std::string text)
{
    service<Log>().allowed.push_back(std::move(text));
}

void check_log()
{
    const auto& record = service<Log>();
    for (const LogLine& line : record.lines) {
        const auto covers_line = [&](const std::string& text) { return line.text.contains(text); };
        // More verbose lines, such as info and debug, are never unexpected. One allowed text found
        // anywhere in the line is enough.
        if (line.level <= LogLevel::warning && std::ranges::none_of(record.allowed, covers_line))
            violation("unexpected message: %s", line.text.c_str());
    }
    for (const std::string& text : record.expected) {
        // Looks at lines of every level, so a debug message can meet an expectation.
        if (!times_logged(text))
            violation("never logged: %s", text.c_str());
    }
}

} // namespace host

void dev_printk(LogLevel level, const device* origin, const char* format, ...)
{
    host::log(level, origin, FORMAT_ARGUMENTS(format));
}

void dev_err(const device& dev, const char* format, ...)
{
    host::log(LogLevel::error, &dev, FORMAT_ARGUMENTS(format));
}

void dev_warn(const device& dev, const char* format, ...)
{
    host::log(LogLevel::warning, &dev, FORMAT_ARGUMENTS(format));
}

void dev_info(const device& dev, const char* format, ...)
{
    host::log(LogLevel::info, &dev, FORMAT_ARGUMENTS(format));
}

void dev_dbg(const device& dev, const char* format, ...)
{
    host::log(LogLevel::debug, &dev, FORMAT_ARGUMENTS(format));
}

void pr_err(const char* format, ...)
{
    host::log(LogLevel::error, nullptr, FORMAT_ARGUMENTS(format));
}

void pr_debug(const char* format, ...)
{
    host::log(LogLevel::debug, nullptr, FORMAT_ARGUMENTS(format));
}

void scnprintf(std::span<char> into, const char* format, ...)
{
    // copy returns how many characters it wrote, which is where the terminator goes: eight bytes
    // take at most seven characters and a zero at index 7. The span must hold at least one byte.
    into[FORMAT_ARGUMENTS(format).copy(into.data(), into.size() - 1)] = '\0';
}

Error dev_err_probe(const device& dev, Error error, const char* format, ...)
{
    // A deferred probe is logged as debug, which check_log does not report; other errors have to
    // be expected or allowed. The error is returned so that a caller can log and return in one
    // statement.
    const LogLevel level = error == Error::eprobe_defer ? LogLevel::debug : LogLevel::error;
    host::log(level, &dev, "error " + host::name_of(error) + ": " + FORMAT_ARGUMENTS(format));
    return error;
}

bool warn_on(bool condition, std::source_location where)
{
    if (condition) {
        // Logged as a warning, so check_log reports it unless its text is allowed.
        host::log(
            LogLevel::warning, nullptr,
            host::format("WARNING in %s at %s:%u", where.function_name(), where.file_name(), where.line()));
    }
    return condition;
}

} // namespace vestrel::kernel
