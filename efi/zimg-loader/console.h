// The loader's messages. A format may begin with a level marker; one without is always printed.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "efi/include/status.h"
#include "efi/zimg-loader/format.h"

#define LEVEL_ERROR "\0013"
#define LEVEL_WARNING "\0014"
#define LEVEL_INFO "\0016"

namespace vestrel::zimg {

void console_write_utf16(const char16_t* text);

/// Every LF reaches the console as CR LF.
void console_write_utf8(std::string_view text);

/// Returns the length of the text, 0 if its level is not shown, or -1 if it had to be cut.
int print_message(std::string_view format, std::span<const FormatArgument> arguments);

template <class... Arguments>
int stub_printk(std::string_view format, Arguments... arguments)
{
    return print_message(format, std::array<FormatArgument, sizeof...(Arguments)>{arguments...});
}

/// Prints a message and gives the status back, for `return fail(...)`.
template <class... Arguments>
efi::EFI_STATUS fail(efi::EFI_STATUS status, std::string_view format, Arguments... arguments)
{
    stub_printk(format, arguments...);
    return status;
}

/// Passes a result or a status on, after printing a message if it is a failure. The status is the last
/// argument of the format, which need not use it.
template <class Outcome, class... Arguments>
auto or_report(Outcome outcome, std::string_view format, Arguments... arguments)
{
    BasicResult result = std::move(outcome);
    if (!result)
        stub_printk(format, arguments..., result.error());
    return result;
}

} // namespace vestrel::zimg
