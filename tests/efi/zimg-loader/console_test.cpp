// Levels, formatting and the conversion to the console's UTF-16.
#include "efi/zimg-loader/console.h"

#include "tests/efi/zimg-loader/fixture.h"

namespace vestrel::zimg::test {
namespace {

using Messages = LoaderTest;

// The result is read back up to its NUL, so a case must fit the 100-byte buffer.
template <class... Arguments>
std::string formatted(std::string_view format, Arguments... arguments)
{
    char buffer[100];
    format_text(buffer, format, std::array<FormatArgument, sizeof...(Arguments)>{arguments...});
    return buffer;
}

// An octal escape ends after three digits, so "\0015" is the byte 1 followed by the character '5'.
// A level is shown when it is below the limit: 4 is hidden at a limit of 4, while 3 still goes
// out.
TEST_F(Messages, OnlyLevelsBelowTheLimitAreShown)
{
    EXPECT_EQ(stub_printk(LEVEL_WARNING "four\n"), 5);
    EXPECT_EQ(stub_printk("\0015five\n"), 0);
    options.stub_loglevel = 4;
    stub_printk(LEVEL_WARNING "hidden\n");
    stub_printk(LEVEL_ERROR "three\n");
    // Even at limit 0, text without a level and text marked "\001c" go out, and neither gets the
    // "EFI stub: " prefix. '8' is no level, so both of its characters are printed as they stand.
    options.stub_loglevel = 0;
    stub_printk("plain ");
    stub_printk("\001ccontinued ");
    stub_printk("\0018");
    EXPECT_EQ(firmware.console.output(), u"EFI stub: four\r\nEFI stub: three\r\nplain continued \0018");
}

TEST_F(Messages, ALongOneIsCutAndMarked)
{
    // 255 characters are the most that one message holds. One more cuts it to 255, appends the
    // marker and turns the returned count into -1.
    const std::string fits(255, 'a');
    EXPECT_EQ(stub_printk("%s", fits.c_str()), 255);
    EXPECT_EQ(stub_printk("%sb", fits.c_str()), -1);
    EXPECT_EQ(console(), fits + fits + "[Message truncated]\n");
}

TEST_F(Messages, InvalidUtf8IsShownAsLatin1)
{
    // The second case is valid: U+1D800 has the low 16 bits of a surrogate, so the surrogate test
    // must look at the whole value. The next three are an overlong NUL, an encoded surrogate and a
    // value past U+10FFFF. In the last, a broken sequence must not swallow the "z" after it, nor
    // read past the end of the text.
    const std::pair<std::string_view, std::u16string_view> cases[] = {
        {"é€😀", u"\xe9\x20ac\xd83d\xde00"},
        {"\xf0\x9d\xa0\x80", u"\U0001d800"},
        {"\xc0\x80", u"\xc0\x80"},
        {"\xed\xa0\x80", u"\xed\xa0\x80"},
        {"\xf4\x90\x80\x80", u"\xf4\x90\x80\x80"},
        {"\xe2\x82z\xe2\x82", u"\xe2\x82z\xe2\x82"},
    };
    for (const auto& [text, expected] : cases) {
        start_afresh();
        console_write_utf8(text);
        EXPECT_EQ(firmware.console.output(), expected);
    }
}

TEST_F(Messages, LongTextGoesOutInChunksOfWholeCharacters)
{
    // Sizes are in UTF-16 units: 125 + 2 for the emoji makes 127, and so does 125 + 2 for "\r\n".
    // The 127 c's split into 126 and 1, because after 126 units a character of two would no longer
    // fit.
    console_write_utf8(std::string(125, 'a') + "😀" + std::string(125, 'b') + "\n" + std::string(127, 'c'));
    std::vector<size_t> sizes;
    for (const auto& write : firmware.console.writes)
        sizes.push_back(write.text.size());
    EXPECT_THAT(sizes, ElementsAre(127, 127, 126, 1));
}

TEST(Format, FollowsPrintf)
{
    EXPECT_EQ(formatted("%d %d %d %4d", 0, -5, INT32_MIN, -12), "0 -5 -2147483648  -12");
    // Without "l" only the low 32 bits count, so 0x1'0000'00ab prints as "ab".
    EXPECT_EQ(formatted("%u %x %lx", -1, 0x1'0000'00ab, EFI_NOT_FOUND), "4294967295 ab 800000000000000e");
    // "hh" reduces 256 to 0 and 280 to 24. At precision 0 a zero prints nothing at all, while 24
    // keeps its digits.
    EXPECT_EQ(formatted("[%.0hhu|%.0hhu|%5.3u]", 256, 280, 7), "[|24|  007]");
    EXPECT_EQ(formatted("%c%3s%.2s", 'a', "b", "cde"), "a  bcd");
    // Precision and width count UTF-8 bytes: "é€" would take 2 + 3, so a limit of 4 drops the
    // whole "€", and "é" is padded by two spaces to reach 4. A lone surrogate becomes U+FFFD.
    EXPECT_EQ(formatted("%ls|%.4ls|%4ls", u"😀\xd800", u"é€", u"é"), "😀\xef\xbf\xbd|é|  é");
}

} // namespace
} // namespace vestrel::zimg::test
