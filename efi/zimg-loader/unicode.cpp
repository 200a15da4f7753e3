// UTF-8 and UTF-16 as the Unicode Standard defines them in section 3.9.
#include "efi/zimg-loader/unicode.h"

#include <bit>
#include <optional>

namespace vestrel::zimg {
namespace {

constexpr char32_t first_high_surrogate = 0xd800;
constexpr char32_t first_low_surrogate = 0xdc00;
constexpr char32_t last_surrogate = 0xdfff;
constexpr char32_t replacement_character = 0xfffd;
constexpr char32_t first_supplementary = 0x10000;
constexpr char32_t last_character = 0x10ffff;

constexpr bool is_surrogate(char32_t character)
{
    return character >= first_high_surrogate && character <= last_surrogate;
}

constexpr bool is_low_surrogate(char32_t unit)
{
    return is_surrogate(unit) && !is_high_surrogate(unit);
}

constexpr size_t utf8_size(char32_t character)
{
    if (character < 0x80)
        return 1;
    if (character < 0x800)
        return 2;
    return character < first_supplementary ? 3 : 4;
}

/// The character of the multi-byte sequence at the start of `text`, if there is a valid one.
std::optional<char32_t> decode_sequence(std::string_view text)
{
    const u8 lead = text[0];
    const size_t size = std::countl_one(lead);
    if (size < 2 || size > 4 || size > text.size())
        return std::nullopt;

    char32_t character = lead & (0x7f >> size);
    for (size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xc0) != 0x80)
            return std::nullopt;
        character = character << 6 | (text[i] & 0x3f);
    }
    if (character > last_character || is_surrogate(character) || utf8_size(character) != size)
        return std::nullopt;
    return character;
}

} // namespace

Encoded<char> encode_utf8(char32_t character)
{
    constexpr u8 lead_bits[] = {0x00, 0xc0, 0xe0, 0xf0};
    Encoded<char> encoded{{}, utf8_size(character)};
    for (size_t i = encoded.size - 1; i > 0; --i, character >>= 6)
        encoded.units[i] = static_cast<char>(0x80 | (character & 0x3f));
    encoded.units[0] = static_cast<char>(lead_bits[encoded.size - 1] | character);
    return encoded;
}

Encoded<char16_t> encode_utf16(char32_t character)
{
    if (character < first_supplementary)
        return {{static_cast<char16_t>(character)}, 1};
    const char32_t offset = character - first_supplementary;
    const char16_t high = first_high_surrogate + (offset >> 10);
    const char16_t low = first_low_surrogate + (offset & 0x3ff);
    return {{high, low}, 2};
}

char32_t take_character(Utf16Text& text)
{
    const char32_t unit = text[0];
    text = text.subspan(1);
    if (!is_surrogate(unit))
        return unit;
    if (!is_high_surrogate(unit) || text.empty() || !is_low_surrogate(text[0]))
        return replacement_character;

    const char32_t low = text[0];
    text = text.subspan(1);
    return first_supplementary + ((unit - first_high_surrogate) << 10) + (low - first_low_surrogate);
}

char32_t take_character(std::string_view& utf8)
{
    const auto decoded = decode_sequence(utf8);
    const char32_t character = decoded.value_or(static_cast<u8>(utf8[0]));
    utf8.remove_prefix(decoded ? utf8_size(character) : 1);
    return character;
}

} // namespace vestrel::zimg
