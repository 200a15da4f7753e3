// The kernel log. Formats are those of printf, and also "%pOF" (the path of a device_node*), "%pa" and
// "%pad" (the address that a u64* points at) and "%*ph" (a count, then that many bytes in hexadecimal).
#pragma once

#include <source_location>
#include <span>

#include "platform/include/error.h"

namespace vestrel::kernel {

struct device;

enum class LogLevel { error, warning, info, debug };

/// `origin` may be null.
[[gnu::format(printf, 3, 4)]] void dev_printk(LogLevel, const device* origin, const char* format, ...);

[[gnu::format(printf, 2, 3)]] void dev_err(const device&, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void dev_warn(const device&, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void dev_info(const device&, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void dev_dbg(const device&, const char* format, ...);
[[gnu::format(printf, 1, 2)]] void pr_err(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void pr_debug(const char* format, ...);

/// Cuts the text where it would not leave room for its NUL.
[[gnu::format(printf, 2, 3)]] void scnprintf(std::span<char> into, const char* format, ...);

/// Reports why a probe fails and returns `error`. A deferral is routine, and only traced.
[[gnu::format(printf, 3, 4)]] Error dev_err_probe(const device&, Error error, const char* format, ...);

/// A non-fatal warning about a state that should be impossible. Returns `condition`.
bool warn_on(bool condition, std::source_location = std::source_location::current());

} // namespace vestrel::kernel

#define TRY_AND_REPORT(expression, report)                                                                   \
    ({                                                                                                       \
        ::vestrel::BasicResult reported_result = (expression);                                               \
        if (!reported_result) [[unlikely]] {                                                                 \
            [[maybe_unused]] const int try_errno = errno_of(reported_result.error());                        \
            report;                                                                                          \
            return reported_result.error();                                                                  \
        }                                                                                                    \
        *std::move(reported_result);                                                                         \
    })

/// TRY with a message on failure, through dev_err or dev_err_probe. The message's arguments may name
/// `try_errno`, the error as a number.
#define TRY_LOG(expression, dev, ...) TRY_AND_REPORT((expression), dev_err(dev, __VA_ARGS__))
#define TRY_PROBE(expression, dev, ...)                                                                      \
    TRY_AND_REPORT((expression), dev_err_probe(dev, reported_result.error(), __VA_ARGS__))
