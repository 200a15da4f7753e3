// Duplication of strings and the conversion from UTF-8.
#include "src/boot/efi-string.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace vestrel::stub {
namespace {

template <class Char>
BasicString<Char> allocate_string(size_t length)
{
    return BasicString<Char>{static_cast<Char*>(xmalloc_multiply(length + 1, sizeof(Char)))};
}

template <class Char>
BasicString<Char> duplicate(std::basic_string_view<Char> text, size_t limit)
{
    // A copy of an absent string is absent too, so that a caller can tell "none" from "empty" after it.
    if (!text.data())
        return {};
    text = up_to_nul(std::basic_string_view{text.data(), std::min(text.size(), limit)});
    auto copy = allocate_string<Char>(text.size());
    *std::ranges::copy(text, copy.units()).out = 0;
    return copy;
}

/// The length that a sequence's first byte announces: 1 for ASCII, 0 for a byte that starts nothing.
size_t sequence_length(u8 first)
{
    const int ones = std::countl_one(first);
    if (ones == 0)
        return 1;
    return ones >= 2 && ones <= 6 ? ones : 0;
}

/// A value written with more bytes than it needs could slip past a check made on the bytes, so an overlong
/// form counts as invalid.
std::optional<char16_t> decode(Bytes sequence)
{
    if (sequence.size() == 1)
        return sequence[0];
    constexpr u32 shortest_form_minimum[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

    u32 value = sequence[0] & (0x7f >> sequence.size());
    for (const u8 byte : sequence.subspan(1)) {
        if ((byte & 0xc0) != 0x80)
            return std::nullopt;
        value = value << 6 | (byte & 0x3f);
    }
    const bool surrogate = value >= 0xd800 && value <= 0xdfff;
    if (value < shortest_form_minimum[sequence.size()] || surrogate || value > 0xffff)
        return std::nullopt;
    return static_cast<char16_t>(value);
}

} // namespace

String8 str8_dup_n(std::string_view text, size_t n)
{
    return duplicate(text, n);
}

String16 str16_dup_n(std::u16string_view text, size_t n)
{
    return duplicate(text, n);
}

String16 str16_from_bytes(Bytes bytes)
{
    const size_t length = bytes.size() / sizeof(char16_t);
    auto text = allocate_string<char16_t>(length);
    for (size_t i = 0; i < length; ++i)
        text.units()[i] = *read_at<char16_t>(bytes, i * sizeof(char16_t));
    text.units()[length] = 0;
    return text;
}

String16 xstrn8_to_16(std::string_view utf8)
{
    auto result = allocate_string<char16_t>(utf8.size());
    char16_t* out = result.units();

    Bytes left = bytes_in(utf8);
    while (!left.empty() && left[0] != 0) {
        const size_t length = sequence_length(left[0]);
        if (length > left.size())
            break;
        if (const auto unit = length > 0 ? decode(left.first(length)) : std::nullopt)
            *out++ = *unit;
        left = left.subspan(std::max<size_t>(length, 1));
    }
    *out = 0;
    return result;
}

Bytes bytes_with_nul(const char16_t* text)
{
    return bytes_in(std::span{text, std::u16string_view{text}.size() + 1});
}

} // namespace vestrel::stub
