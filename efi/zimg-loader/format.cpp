// Formats text into a buffer of the caller's, with no allocation.
#include "efi/zimg-loader/format.h"

#include <algorithm>
#include <array>
#include <optional>

#include "efi/zimg-loader/text.h"
#include "efi/zimg-loader/unicode.h"

namespace vestrel::zimg {
namespace {

/// Keeps what fits, and counts everything.
class Output {
public:
    explicit Output(std::span<char> room = {}) : room_(room) {}

    size_t length() const { return length_; }

    void put(char character)
    {
        if (length_ < room_.size())
            room_[length_] = character;
        ++length_;
    }

    void put_all(const auto& characters)
    {
        for (const char character : characters)
            put(character);
    }

    void pad(char filler, size_t have, size_t want)
    {
        for (; have < want; ++have)
            put(filler);
    }

private:
    std::span<char> room_;
    size_t length_ = 0;
};

struct Directive {
    size_t width = 0;
    // Unset differs from 0: without a precision a number has at least one digit and a string is
    // not cut.
    std::optional<size_t> precision;
    bool is_byte = false;
    bool is_long = false;
    char conversion = '\0';
};

Directive take_directive(std::string_view& format)
{
    Directive directive;
    directive.width = take_number(format);
    if (take_prefix(format, "."))
        directive.precision = take_number(format);
    directive.is_byte = take_prefix(format, "hh");
    directive.is_long = take_prefix(format, "l");
    if (!format.empty()) {
        directive.conversion = format[0];
        format.remove_prefix(1);
    }
    return directive;
}

void put_digits(Output& output, u64 number, unsigned base, size_t least_digits)
{
    // The largest u64, 18446744073709551615, has 20 digits in base 10, the smallest base used
    // here.
    char digits[20];
    char* first = std::end(digits);
    // Zero yields no digits in this loop; the padding to `least_digits` is what turns it into "0".
    for (; number != 0; number /= base)
        *--first = "0123456789abcdef"[number % base];
    const std::string_view text{first, std::end(digits)};
    output.pad('0', text.size(), least_digits);
    output.put_all(text);
}

void put_number(Output& output, const Directive& directive, u64 argument)
{
    // The shift puts the sign bit of each width in bit 63, and the shift back drops whatever sign
    // extension left above the number. For "%hhd" with 0xff, the value shifted by 56 is negative,
    // so '-' is put, and the negated value shifted back is 1: the text is "-1".
    const unsigned unused_bits = directive.is_long ? 0 : directive.is_byte ? 56 : 32;
    u64 number = argument << unused_bits;
    if (directive.conversion == 'd' && static_cast<i64>(number) < 0) {
        output.put('-');
        number = -number;
    }
    put_digits(output, number >> unused_bits, directive.conversion == 'x' ? 16 : 10,
               directive.precision.value_or(1));
}

void put_utf16(Output& output, std::u16string_view argument, size_t most_bytes)
{
    for (Utf16Text text = as_utf16(bytes_in(argument)); !text.empty();) {
        const auto encoded = encode_utf8(take_character(text));
        // A character is written whole or not at all. With a limit of 4 bytes, 'a' and one '€'
        // take 1 + 3, and a second '€' ends the text.
        if (encoded.size > most_bytes)
            break;
        most_bytes -= encoded.size;
        output.put_all(encoded);
    }
}

void put_argument(Output& output, const Directive& directive, u64 argument)
{
    const size_t most_bytes = directive.precision.value_or(SIZE_MAX);
    if (directive.conversion == 'c') {
        output.put(static_cast<char>(argument));
    } else if (directive.conversion != 's') {
        put_number(output, directive, argument);
    } else if (directive.is_long) {
        put_utf16(output, reinterpret_cast<const char16_t*>(argument), most_bytes);
    } else {
        // The text is measured up to its NUL before the precision cuts it, so it must end in one
        // even when a precision is given.
        const std::string_view text = reinterpret_cast<const char*>(argument);
        output.put_all(std::string_view{text.data(), std::min(text.size(), most_bytes)});
    }
}

} // namespace

size_t format_text(std::span<char> buffer, std::string_view format, std::span<const FormatArgument> arguments)
{
    // The last byte is held back for the NUL, so `buffer` must not be empty.
    Output output{buffer.first(buffer.size() - 1)};
    while (!format.empty()) {
        // Once the arguments are used up, a '%' is copied as plain text.
        if (arguments.empty() || !take_prefix(format, "%")) {
            output.put(format[0]);
            format.remove_prefix(1);
            continue;
        }

        // A dry run tells how much padding goes in front.
        const Directive directive = take_directive(format);
        // It has no room, so it only counts: for "%5d" with -42 it finds 3, and two spaces go in
        // front.
        Output dry_run;
        put_argument(dry_run, directive, arguments[0].value);
        output.pad(' ', dry_run.length(), directive.width);
        put_argument(output, directive, arguments[0].value);
        arguments = arguments.subspan(1);
    }
    // A text of 10 characters in a buffer of 8 keeps 7, gets its NUL at index 7 and returns 10,
    // which tells the caller that it was cut.
    buffer[std::min(output.length(), buffer.size() - 1)] = '\0';
    return output.length();
}

} // namespace vestrel::zimg
