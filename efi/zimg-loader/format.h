// The part of printf that the loader's messages use: %c, %d, %s, %u and %x with a width, a precision and
// the modifiers hh and l, where "%ls" takes UTF-16 and writes UTF-8.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "base/types.h"

namespace vestrel::zimg {

/// One argument with its type erased; the format tells what it is.
struct FormatArgument {
    template <class Number>
        requires(std::is_integral_v<Number> || std::is_enum_v<Number>)
    FormatArgument(Number number) : value(static_cast<u64>(number))
    {}
    FormatArgument(const char* text) : value(reinterpret_cast<uintptr_t>(text)) {}
    FormatArgument(const char16_t* text) : value(reinterpret_cast<uintptr_t>(text)) {}

    u64 value;
};

/// Writes as much as fits in front of a NUL, and returns the length that the whole text has.
size_t format_text(std::span<char> buffer, std::string_view format,
                   std::span<const FormatArgument> arguments);

} // namespace vestrel::zimg
