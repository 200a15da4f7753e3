// Text comparisons, decimal numbers and the wildcard matcher.
#include "src/fundamental/string-util.h"

#include "base/math.h"

namespace vestrel::stub {
namespace {

constexpr char16_t fold_case(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
}

template <class T>
constexpr int three_way(T a, T b)
{
    return (a > b) - (a < b);
}

/// An absent string, a view without data, sorts before every string, the empty one included. Nothing when
/// both are there.
std::optional<int> compare_absent(const void* a, const void* b)
{
    if (a && b)
        return std::nullopt;
    return three_way(a != nullptr, b != nullptr);
}

/// Removes the first unit and gives it; the end of the text reads as NUL.
char16_t take(std::u16string_view& text)
{
    if (text.empty())
        return 0;
    const char16_t unit = text.front();
    text.remove_prefix(1);
    return unit;
}

char16_t take_literal(std::u16string_view& pattern)
{
    const char16_t unit = take(pattern);
    return unit == u'\\' ? take(pattern) : unit;
}

/// Consumes a set whose "[" is already gone. A malformed set matches nothing.
bool match_set(std::u16string_view& pattern, char16_t unit)
{
    bool found = false;
    do {
        const char16_t low = take_literal(pattern);
        char16_t high = low;
        if (pattern.starts_with(u'-') && !pattern.starts_with(u"-]")) {
            take(pattern);
            high = take_literal(pattern);
        }
        if (low == 0 || high == 0)
            return false;
        found |= unit >= low && unit <= high;
    } while (!pattern.starts_with(u']'));
    take(pattern);
    return found;
}

/// Consumes the pattern up to its next "*" or its end, and the text that this matches.
bool efi_fnmatch_prefix(std::u16string_view& pattern, std::u16string_view& text)
{
    while (!pattern.empty() && !pattern.starts_with(u'*')) {
        const char16_t unit = take(text);
        if (unit == 0)
            return false;

        if (pattern.starts_with(u'?')) {
            take(pattern);
        } else if (pattern.starts_with(u'[')) {
            take(pattern);
            if (!match_set(pattern, unit))
                return false;
        } else if (take_literal(pattern) != unit) {
            return false;
        }
    }
    return true;
}

} // namespace

int str16_compare(std::u16string_view a, std::u16string_view b)
{
    if (const auto order = compare_absent(a.data(), b.data()))
        return *order;
    return three_way(a.compare(b), 0);
}

int str16_compare_nocase(std::u16string_view a, std::u16string_view b)
{
    if (const auto order = compare_absent(a.data(), b.data()))
        return *order;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (const int order = three_way(fold_case(a[i]), fold_case(b[i])))
            return order;
    }
    return three_way(a.size(), b.size());
}

int str8_compare_n(std::string_view a, std::string_view b, size_t n)
{
    if (const auto order = compare_absent(a.data(), b.data()))
        return *order;
    a.remove_suffix(a.size() - std::min(a.size(), n));
    b.remove_suffix(b.size() - std::min(b.size(), n));
    return three_way(a.compare(b), 0);
}

const char16_t* endswith_no_case_internal(std::u16string_view text, std::u16string_view suffix)
{
    if (suffix.empty())
        return text.data() + text.size();
    if (text.size() < suffix.size())
        return nullptr;
    text.remove_prefix(text.size() - suffix.size());
    return str16_compare_nocase(text, suffix) == 0 ? text.data() : nullptr;
}

std::optional<ParsedNumber> parse_number16(std::u16string_view text)
{
    ParsedNumber number{.value = 0, .rest = text};
    while (!number.rest.empty() && number.rest.front() >= u'0' && number.rest.front() <= u'9') {
        const auto tens = checked_multiply(number.value, 10);
        const auto sum = tens ? checked_add(*tens, take(number.rest) - u'0') : std::nullopt;
        if (!sum)
            return std::nullopt;
        number.value = *sum;
    }
    if (number.rest.size() == text.size())
        return std::nullopt;
    return number;
}

bool efi_fnmatch(std::u16string_view pattern, std::u16string_view text)
{
    // Each segment between stars takes the earliest place where it fits, so none is ever tried again.
    bool anchored = true;
    for (;;) {
        auto pattern_left = pattern;
        auto text_left = text;
        if (efi_fnmatch_prefix(pattern_left, text_left)) {
            if (take(pattern_left) == u'*') {
                pattern = pattern_left;
                text = text_left;
                anchored = false;
                continue;
            }
            if (text_left.empty())
                return true;
        }
        if (anchored || text.empty())
            return false;
        take(text);
    }
}

} // namespace vestrel::stub
