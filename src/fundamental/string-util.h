// Looking at text without allocating: comparisons, suffixes, numbers and wildcards. UTF-16 is treated as
// bare code units, and only ASCII letters have a case.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/bytes.h"

namespace vestrel::stub {

/// The text before the first NUL, or all of it.
template <class Char>
constexpr std::basic_string_view<Char> up_to_nul(std::basic_string_view<Char> text)
{
    return {text.data(), std::min(text.find(Char{}), text.size())};
}

/// The 8-bit text that some bytes hold: it ends at their first NUL, or with them.
inline std::string_view text_in(Bytes bytes)
{
    return up_to_nul(std::string_view{reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

/// Ordinal comparisons, which give -1, 0 or 1. An absent string (a view without data, as an absent
/// String16 gives) sorts before every string, the empty one included; two absent strings are equal.
int str16_compare(std::u16string_view a, std::u16string_view b);
int str16_compare_nocase(std::u16string_view a, std::u16string_view b);
int str8_compare_n(std::string_view a, std::string_view b, size_t n = SIZE_MAX);

/// Where `suffix` starts in `text`, or null if `text` does not end in it.
const char16_t* endswith_no_case_internal(std::u16string_view text, std::u16string_view suffix);

struct ParsedNumber {
    u64 value;
    std::u16string_view rest;
};

/// The decimal number with which `text` starts; nothing if there is no digit or the number overflows.
std::optional<ParsedNumber> parse_number16(std::u16string_view text);

/// Whether all of `text` matches a pattern of "*", "?", "[sets]" and "\" escapes. Sets cannot be negated.
bool efi_fnmatch(std::u16string_view pattern, std::u16string_view text);

} // namespace vestrel::stub
