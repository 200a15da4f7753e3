// Diagnostics on the firmware's console. Every line starts with the file, line and function that logged it.
// Each call returns the status that it was given, which is also what "%m" prints, so that a failing step
// logs and returns in one statement.
#pragma once

#include "src/boot/format.h"

namespace vestrel::stub {

enum class LogLevel : i32 { emerg, alert, crit, err, warning, notice, info, debug };

inline constexpr LogLevel default_log_level = LogLevel::info;

/// Lines of a later level than this are not shown.
extern LogLevel log_max_level;
/// Lines shown since the last pause.
extern u32 log_message_count;

/// Lets the machine's owner choose the level, by the OEM string "io.vestrel.boot.loglevel=NAME".
void log_set_max_level_from_smbios();

/// Leaves time to read what was logged, before the screen goes to somebody else.
void log_pause();

void log_line(EFI_STATUS status, LogLevel level, const char* file, int line, const char* function,
              const char* format, std::span<const FormatArgument> arguments);

// Inlined, so that no call site has to keep its location in memory.
template <class... Arguments>
[[gnu::always_inline]] inline EFI_STATUS
log_message(EFI_STATUS status, LogLevel level, Format<Arguments...> format, const Arguments&... arguments)
{
    log_line(status, level, format.file, format.line, format.function, format.text,
             format_arguments(arguments...));
    return status;
}

/// log_message at a fixed level. The status may be left out where the line neither prints nor returns it.
template <LogLevel Level>
struct LevelLogger {
    template <class... Arguments>
    [[gnu::always_inline]] static EFI_STATUS operator()(EFI_STATUS status, Format<Arguments...> format,
                                                        const Arguments&... arguments)
    {
        return log_message(status, Level, format, arguments...);
    }

    template <class... Arguments>
    [[gnu::always_inline]] static void operator()(Format<Arguments...> format, const Arguments&... arguments)
    {
        log_message(EFI_SUCCESS, Level, format, arguments...);
    }
};

inline constexpr LevelLogger<LogLevel::err> log_error;
inline constexpr LevelLogger<LogLevel::warning> log_warning;
inline constexpr LevelLogger<LogLevel::debug> log_debug;

} // namespace vestrel::stub
