// Taking 8-bit text apart from the front.
#pragma once

#include <algorithm>
#include <string_view>

#include "base/types.h"

namespace vestrel::zimg {

constexpr bool starts_with_digit(std::string_view text)
{
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

/// Takes `prefix` off the text, if it is there.
constexpr bool take_prefix(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

/// Takes the first item and its comma off a comma-separated list.
constexpr std::string_view take_list_item(std::string_view& list)
{
    const std::string_view item{list.begin(), std::find(list.begin(), list.end(), ',')};
    list.remove_prefix(std::min(item.size() + 1, list.size()));
    return item;
}

/// Takes all the digits of a base up to 16 off the text. None count as 0, and too many wrap round.
constexpr u32 take_number(std::string_view& text, u32 base = 10)
{
    const auto value_of = [](char digit) -> u32 {
        if (digit >= '0' && digit <= '9')
            return digit - '0';
        if (digit >= 'a' && digit <= 'f')
            return digit - 'a' + 10;
        return digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : UINT32_MAX;
    };

    u32 number = 0;
    for (; !text.empty() && value_of(text[0]) < base; text.remove_prefix(1))
        number = number * base + value_of(text[0]);
    return number;
}

} // namespace vestrel::zimg
