// The ways in which the stub stops for good: a broken invariant is never worth booting past.
#pragma once

namespace vestrel::stub {

/// Set once an assertion failure is being reported, to catch a second one inside the report.
extern bool assert_in_progress;

[[noreturn]] void efi_assert(const char* expression, const char* file, unsigned line, const char* function);
[[noreturn]] void panic_with_message(const char16_t* message);
[[noreturn]] void halt_forever();

[[noreturn]] void stack_check_failed();
[[noreturn]] void abort_unknown_error();

} // namespace vestrel::stub

/// Halts, showing `text`, unless the condition holds. It is evaluated in every build. An assertion's text is
/// fixed wording that those who read the reports know. `ENSURE_AS` gives that wording outright: it names no
/// variable of ours, so it stays as it is when the code around it is renamed. `ENSURE` shows its condition
/// as written, so where that text is such wording (the allocators' firmware calls, the file helpers'
/// "handle", "root", "dir", "name", "device_path" and "chunk <= remaining", the formatter's "format") the
/// condition keeps its spelling; code that would read better renamed passes the old text to `ENSURE_AS`.
#define ENSURE_AS(condition, text)                                                                           \
    ((condition) ? void() : ::vestrel::stub::efi_assert(text, __FILE__, __LINE__, __func__))
#define ENSURE(condition) ENSURE_AS(condition, #condition)
#define NOT_REACHED() ::vestrel::stub::efi_assert("Code should not be reached", __FILE__, __LINE__, __func__)
