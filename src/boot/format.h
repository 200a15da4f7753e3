// The stub's only formatter: 8-bit printf formats that produce UTF-16. "%s" and "%ls" take pointers, views
// and owned strings alike, "%m" prints a status, and "\n" becomes "\r\n".
#pragma once

#include <array>
#include <concepts>
#include <span>
#include <string_view>
#include <type_traits>

#include "src/boot/efi-string.h"
#include "src/boot/format-directive.h"

namespace vestrel::stub {

/// One argument with its type erased; the format tells what it is.
struct FormatArgument {
    static constexpr size_t nul_terminated = SIZE_MAX;

    FormatArgument(std::integral auto number) : value(static_cast<u64>(number)) {}
    FormatArgument(const void* pointer) : value(reinterpret_cast<uintptr_t>(pointer)) {}
    FormatArgument(std::string_view text) : FormatArgument(text.empty() ? "" : text.data(), text.size()) {}
    FormatArgument(std::u16string_view text) : FormatArgument(text.empty() ? u"" : text.data(), text.size())
    {}
    template <class Char>
    FormatArgument(const BasicString<Char>& text) : FormatArgument(text.c_str())
    {}

    u64 value;
    size_t length = nul_terminated;

private:
    FormatArgument(const void* text, size_t units) : value(reinterpret_cast<uintptr_t>(text)), length(units)
    {}
};

template <class T>
consteval ArgumentKind argument_kind()
{
    if constexpr (std::integral<T>)
        return sizeof(T) > sizeof(u32) ? ArgumentKind::int64 : ArgumentKind::int32;
    else if constexpr (std::convertible_to<const T&, std::string_view>)
        return ArgumentKind::text8;
    else if constexpr (std::convertible_to<const T&, std::u16string_view>)
        return ArgumentKind::text16;
    else
        return ArgumentKind::pointer;
}

/// A format that is known to fit its arguments, and the place where it was written.
template <class... Arguments>
struct CheckedFormat {
    consteval CheckedFormat(const char* format, const char* caller_file = __builtin_FILE(),
                            int caller_line = __builtin_LINE(), const char* caller = __builtin_FUNCTION())
        : text(format), file(caller_file), line(caller_line), function(caller)
    {
        check_format(format, std::array<ArgumentKind, sizeof...(Arguments)>{argument_kind<Arguments>()...});
    }

    const char* text;
    const char* file;
    int line;
    const char* function;
};

template <class... Arguments>
using Format = CheckedFormat<std::type_identity_t<Arguments>...>;

template <class... Arguments>
std::array<FormatArgument, sizeof...(Arguments)> format_arguments(const Arguments&... arguments)
{
    return {FormatArgument{arguments}...};
}

enum class FormatTarget { console, new_string };

/// Gives the text as a new string, or writes it to the console and gives none. `status` is for "%m".
String16 printf_internal(EFI_STATUS status, const char* format, std::span<const FormatArgument> arguments,
                         FormatTarget target);

template <class... Arguments>
String16 format_to_string16(Format<Arguments...> format, const Arguments&... arguments)
{
    return printf_internal(EFI_SUCCESS, format.text, format_arguments(arguments...),
                           FormatTarget::new_string);
}

} // namespace vestrel::stub
