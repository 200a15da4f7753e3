// Conversion between the firmware's UTF-16 and the kernel's UTF-8, one character at a time.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/bytes.h"

namespace vestrel::zimg {

/// UTF-16 from outside, which may lie at an odd address.
using Utf16Text = std::span<const le16>;

/// An odd byte at the end is left out.
inline Utf16Text as_utf16(Bytes bytes)
{
    return {reinterpret_cast<const le16*>(bytes.data()), bytes.size() / sizeof(le16)};
}

constexpr bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

/// The code units of one character.
template <class Unit>
struct Encoded {
    std::array<Unit, 4 / sizeof(Unit)> units;
    size_t size;

    const Unit* begin() const { return units.data(); }
    const Unit* end() const { return begin() + size; }
};

Encoded<char> encode_utf8(char32_t character);
Encoded<char16_t> encode_utf16(char32_t character);

/// Takes the first character off a text that is not empty. An unpaired surrogate gives U+FFFD.
char32_t take_character(Utf16Text& text);

/// Takes the first character off a text that is not empty. A byte that starts no valid sequence is Latin-1.
char32_t take_character(std::string_view& utf8);

} // namespace vestrel::zimg
