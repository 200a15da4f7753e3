// Log lines, the pause after them, and the reports that end in a halt.
#include "src/boot/efi-log.h"

#include <algorithm>
#include <utility>

#include "src/boot/smbios.h"

namespace vestrel::stub {
namespace {

struct Level {
    char name[8];
    u8 attribute;
};

constexpr Level levels[] = {
    {"emerg", EFI_LIGHTRED}, {"alert", EFI_LIGHTRED}, {"crit", EFI_LIGHTRED}, {"err", EFI_LIGHTRED},
    {"warning", EFI_YELLOW}, {"notice", EFI_WHITE},   {"info", EFI_WHITE},    {"debug", EFI_LIGHTGRAY},
};

constexpr size_t pause_per_line_us = 2'500'000;
constexpr u32 max_lines_paused_for = 4;
constexpr size_t halt_stall_us = 60'000'000;

void output(const char16_t* text)
{
    ST->ConOut->OutputString(ST->ConOut, text);
}

void start_line(u8 attribute)
{
    if (ST->ConOut->Mode->CursorColumn > 0)
        output(u"\r\n");
    ST->ConOut->SetAttribute(ST->ConOut, attribute);
}

} // namespace

LogLevel log_max_level = default_log_level;
u32 log_message_count = 0;
bool assert_in_progress = false;

void log_line(EFI_STATUS status, LogLevel level, const char* file, int line, const char* function,
              const char* format, std::span<const FormatArgument> arguments)
{
    if (level > log_max_level)
        return;

    const auto previous_attribute = ST->ConOut->Mode->Attribute;
    start_line(levels[std::to_underlying(level)].attribute);
    std::ignore =
        printf_internal(status, "%s:%i@%s: ", format_arguments(file, line, function), FormatTarget::console);
    std::ignore = printf_internal(status, format, arguments, FormatTarget::console);
    output(u"\r\n");
    ST->ConOut->SetAttribute(ST->ConOut, previous_attribute);
    ++log_message_count;
}

void log_set_max_level_from_smbios()
{
    const auto name = smbios_find_oem_string("io.vestrel.boot.loglevel=");
    if (!name)
        return;
    for (const Level& level : levels) {
        if (*name == level.name) {
            log_max_level = static_cast<LogLevel>(&level - levels);
            return;
        }
    }
    log_warning("Failed to parse log level '%s', ignoring.", *name);
}

void log_pause()
{
    if (log_message_count == 0)
        return;
    BS->Stall(std::min(log_message_count, max_lines_paused_for) * pause_per_line_us);
    log_message_count = 0;
}

void efi_assert(const char* expression, const char* file, unsigned line, const char* function)
{
    if (std::exchange(assert_in_progress, true))
        panic_with_message(u"vestrel-boot: Nested assertion failure, halting.");
    log_error("vestrel-boot: Assertion '%s' failed at %s:%u@%s, halting.", expression, file, line, function);
    halt_forever();
}

void panic_with_message(const char16_t* message)
{
    start_line(EFI_LIGHTRED);
    output(message);
    halt_forever();
}

void halt_forever()
{
    for (;;)
        BS->Stall(halt_stall_us);
}

void stack_check_failed()
{
    panic_with_message(u"vestrel-boot: Stack check failed, halting.");
}

void abort_unknown_error()
{
    panic_with_message(u"vestrel-boot: Unknown error, halting.");
}

} // namespace vestrel::stub
