// Comparisons, suffixes, numbers and wildcards.
#include "src/fundamental/string-util.h"

#include <gtest/gtest.h>

#include <string>

namespace vestrel::stub {
namespace {

TEST(StringUtil, ComparesByUnsignedUnitsAndFoldsOnlyAscii)
{
    EXPECT_EQ(str16_compare(u"ab", u"a"), 1);
    EXPECT_EQ(str16_compare(u"B", u"a"), -1);
    EXPECT_EQ(str16_compare(u"\xff21", u"z"), 1);
    // Holds only if letters fold to lower case: 'z' (0x7a) is above '_' (0x5f), while 'Z' (0x5a)
    // is below it.
    EXPECT_EQ(str16_compare_nocase(u"Z", u"_"), 1);
    EXPECT_EQ(str16_compare_nocase(u"APPLE", u"Apple"), 0);
    EXPECT_EQ(str16_compare_nocase(u"Apple", u"Apple Inc."), -1);
    EXPECT_NE(str16_compare_nocase(u"ÄB", u"äb"), 0);
    EXPECT_EQ(str8_compare_n("info", "inform", 4), 0);
    EXPECT_EQ(str8_compare_n("info", "inform"), -1);
    // As a signed char, 0xe4 would be -28 and sort before 'a'.
    EXPECT_EQ(str8_compare_n("\xe4", "a"), 1);
}

TEST(StringUtil, AnAbsentStringSortsBeforeEveryStringTheEmptyOneIncluded)
{
    // A default-constructed view has a null data(), whereas u"" points at a terminator. Both have
    // length 0, so the pointer alone tells them apart.
    constexpr std::u16string_view absent16;
    constexpr std::string_view absent8;
    const struct {
        std::u16string_view a, b;
        int order;
    } cases[] = {
        {absent16, u"a", -1}, {absent16, u"", -1},     {u"", absent16, 1},
        {u"a", absent16, 1},  {absent16, absent16, 0},
    };
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(str16_compare(a, b), order) << order;
        EXPECT_EQ(str16_compare_nocase(a, b), order) << order;
        // An absent view becomes an empty std::string here, whose data() is not null, so the calls
        // below pick `absent8` by the pointer of the original view.
        const std::string a8(a.begin(), a.end());
        const std::string b8(b.begin(), b.end());
        EXPECT_EQ(str8_compare_n(a.data() ? a8 : absent8, b.data() ? b8 : absent8), order) << order;
        // The pointers are compared before the count is looked at.
        EXPECT_EQ(str8_compare_n(a.data() ? a8 : absent8, b.data() ? b8 : absent8, 0), order) << order;
    }
}

TEST(StringUtil, FindsASuffixWhateverItsCase)
{
    const char16_t* name = u"initrd.CRED";
    // The result points into `name` itself, where the suffix starts: after the 6 units of
    // "initrd", or at the terminator, 11, for an empty suffix.
    EXPECT_EQ(endswith_no_case_internal(name, u".cred"), name + 6);
    EXPECT_EQ(endswith_no_case_internal(name, u""), name + 11);
    EXPECT_EQ(endswith_no_case_internal(name, u".raw"), nullptr);
    EXPECT_EQ(endswith_no_case_internal(u"a", u".cred"), nullptr);
}

TEST(StringUtil, ParsesNumbersUpTo64Bits)
{
    const auto largest = parse_number16(u"18446744073709551615-1");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->value, UINT64_MAX);
    EXPECT_TRUE(largest->rest == u"-1");
    // 2^64 overflows only as its last digit is added, the longer number already when multiplied by
    // ten. Text without a leading digit is no number, rather than 0.
    for (const auto* text : {u"18446744073709551616", u"184467440737095516150", u"x1", u""})
        EXPECT_FALSE(parse_number16(text));
}

TEST(StringUtil, MatchesWildcards)
{
    // The pattern has to cover the whole text. In "[a-c-e]" the range ends at 'c', so the second
    // '-' stands for itself and 'd' is outside. A ']' right after '[' is a member of the set.
    const struct {
        std::string pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {"console=*", "console=ttyS0", true},
        {"console=*", "quiet console=hvc0", false},
        {"* console=*", "quiet console=hvc0", true},
        {"* console=*", "quiet noconsole=1", false},
        {"*.efi", "a.efi.efi", true},
        {"*.efi", "a.efi.bak", false},
        {"a**b*", "axxb", true},
        {"*", "", true},
        {"a", "A", false},
        {"a?", "ab", true},
        {"a?", "a", false},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"a\\", "a", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a]", "!", true},
        {"[]a]", "]", true},
        {"[a-]", "-", true},
        {"[a-c-e]", "-", true},
        {"[a-c-e]", "d", false},
        {"[A-\\]]", "]", true},
        {"[ab", "a", false},
    };
    const auto widen = [](const std::string& text) { return std::u16string{text.begin(), text.end()}; };
    for (const auto& [pattern, text, matches] : cases)
        EXPECT_EQ(efi_fnmatch(widen(pattern), widen(text)), matches) << pattern << " on " << text;
}

} // namespace
} // namespace vestrel::stub
