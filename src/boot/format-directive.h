// The syntax of the formatter's printf dialect. One parser serves the formatter and the compiler, which
// thereby rejects a format that does not fit its arguments: most formats are on paths that rarely run.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

#include "base/types.h"
#include "src/boot/assert.h"

namespace vestrel::stub {

enum class ArgumentKind : u8 { int32, int64, text8, text16, pointer };

/// What stands between a "%" and its conversion character, and that character.
struct FormatSpecifier {
    size_t width = 0;
    /// Negative when none is given.
    int precision = -1;
    bool pad_with_zeros = false;
    bool align_left = false;
    bool alternate_form = false;
    bool long_argument = false;
    bool precision_seen = false;
    /// NUL, or what to print before a number that is not negative.
    char sign = 0;
    char conversion = 0;

    constexpr void set_number(i64 number)
    {
        if (precision_seen) {
            if (number >= 0)
                precision = static_cast<int>(number);
            return;
        }
        align_left |= number < 0;
        width = number < 0 ? -number : number;
    }
};

constexpr i64 parse_format_number(const char*& format)
{
    i64 number = 0;
    for (; *format >= '0' && *format <= '9'; ++format) {
        number = number * 10 + (*format - '0');
        if (number > INT32_MAX)
            NOT_REACHED();
    }
    return number;
}

/// Consumes the directive whose "%" is already gone. `next_int` supplies the argument of a "*".
constexpr FormatSpecifier handle_format_specifier(const char*& format, auto next_int)
{
    FormatSpecifier specifier;
    for (;;) {
        if (*format >= (specifier.precision_seen ? '0' : '1') && *format <= '9')
            specifier.set_number(parse_format_number(format));

        switch (const char character = *format++) {
        case ' ':
        case '+':
            specifier.sign = character;
            break;
        case '#':
            specifier.alternate_form = true;
            break;
        case '-':
            specifier.align_left = true;
            break;
        case '0':
            specifier.pad_with_zeros = true;
            break;
        case '*':
            specifier.set_number(next_int());
            break;
        case '.':
            specifier.precision_seen = true;
            break;
        case 'h':
            break;
        case 'l':
        case 'j':
        case 't':
        case 'z':
            specifier.long_argument = true;
            break;
        default:
            if (!std::string_view{"diuxXcspm%"}.contains(character))
                NOT_REACHED();
            specifier.conversion = character;
            return specifier;
        }
    }
}

/// Does not compile unless the format consumes exactly these arguments, each without loss.
consteval void check_format(const char* format, std::span<const ArgumentKind> kinds)
{
    using enum ArgumentKind;
    const auto take = [&](ArgumentKind wanted) {
        ENSURE(!kinds.empty());
        ENSURE(kinds.front() == wanted || (kinds.front() == int32 && wanted == int64));
        kinds = kinds.subspan(1);
        return 0;
    };

    while (*format) {
        if (*format++ != '%')
            continue;
        const auto specifier = handle_format_specifier(format, [&] { return take(int32); });
        if (specifier.conversion == 's')
            take(specifier.long_argument ? text16 : text8);
        else if (specifier.conversion == 'p')
            take(pointer);
        else if (specifier.conversion != 'm' && specifier.conversion != '%')
            take(specifier.long_argument ? int64 : int32);
    }
    ENSURE(kinds.empty());
}

} // namespace vestrel::stub
