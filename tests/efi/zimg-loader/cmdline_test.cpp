// From LoadOptions to the command line, and from that to the loader's options.
#include "efi/zimg-loader/cmdline.h"

#include "tests/efi/zimg-loader/fixture.h"

namespace vestrel::zimg::test {
namespace {

using namespace std::string_literals;
using Kind = VideoModeRequest::Kind;

class Cmdline : public LoaderTest {
protected:
    /// The options have no NUL unless the text has one.
    std::string convert(const std::u16string& text)
    {
        firmware.image.set_load_options(blob(bytes_in(text)));
        return must(convert_load_options_to_utf8(firmware.image)).get();
    }

    static StubOptions parse(const char* cmdline)
    {
        // The parser writes into shared options, so they are cleared first: a flag set by one case
        // must not show up in the next.
        options = {};
        EXPECT_OK(parse_stub_options(cmdline));
        return options;
    }
};

TEST_F(Cmdline, ConvertsUtf16)
{
    // The first row crosses the borders between UTF-8 lengths, and the second holds surrogate
    // pairs up to U+10FFFF. A lone surrogate becomes U+FFFD, ef bf bd, but a high one at the very
    // end is dropped. The s suffix keeps a NUL within the literal.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a=\"b c\" \x7f\x80\x7ff\x800\xffff", "a=\"b c\" \x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
        {u"\xd83d\xde00\xdbff\xdfff", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {u"\xdc00-\xd800-\xd800\0"s, "\xef\xbf\xbd-\xef\xbf\xbd-\xef\xbf\xbd"},
        {u"last\xd83d", "last"},
        {u"one\ntwo", "one"},
        {u"one\0two"s, "one"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(convert(text), expected);
}

TEST_F(Cmdline, TakesLoadOptionsAsTheyCome)
{
    const Blob odd = from_hex("ff 6100 6200 63");
    // Skipping the ff puts the text on an odd address. Five bytes are two and a half UTF-16 units,
    // and the half is dropped.
    firmware.image.LoadOptions = odd.data() + 1;
    firmware.image.LoadOptionsSize = 5;
    EXPECT_STREQ(must(convert_load_options_to_utf8(firmware.image)).get(), "ab");

    // The size is still 5 here, so the null pointer alone has to mean that there are no options.
    firmware.image.LoadOptions = nullptr;
    ASSERT_EQ(rig->boot(), entered_kernel);
    EXPECT_EQ(rig->chosen("bootargs"), std::nullopt);
}

TEST_F(Cmdline, CutsALongLineBetweenArguments)
{
    const auto word = [](size_t length) { return std::u16string(length, u'w'); };
    EXPECT_EQ(convert(word(2047)).size(), 2047);
    EXPECT_EQ(console(), "");

    // At most 2047 bytes fit, and the cut falls at the last blank outside quotes: 1000 + 1 + 1000
    // leaves 2001, and a single word of 3000 leaves nothing. The count is of UTF-8 bytes, so 10 +
    // 1 + 2034 and the three bytes of the euro sign make 2048, one too many.
    const std::pair<std::u16string, size_t> cases[] = {
        {word(1000) + u" " + word(1000) + u"\t" + word(998), 2001},
        {word(2047) + u" x", 2047},
        {word(3000), 0},
        {word(10) + u" a=\"" + word(1000) + u" " + word(2000) + u"\"", 10},
        {word(10) + u" " + word(2034) + u"€", 10},
    };
    for (const auto& [text, length] : cases) {
        start_afresh();
        EXPECT_EQ(convert(text), narrow(text.substr(0, length)));
        EXPECT_EQ(console(), lines({"ERROR: Command line is too long: truncated to " +
                                    std::to_string(length) + " bytes"}));
    }
}

TEST_F(Cmdline, SplitsArguments)
{
    // The first = splits an argument, but one at its start belongs to the key. Quotes round an
    // argument or a value are dropped, those further inside stay, and \xa0 counts as a blank.
    std::string text = "a \t b=c=d\xa0 e=\"f g\" \"h i=j k\" =l=m n= \"o\" p=q\"r s\" \"";
    std::vector<std::string> found;
    for (char* rest = text.data(); *rest != '\0';) {
        CmdlineArgument argument;
        rest = next_cmdline_arg(rest, argument);
        // The bar tells an empty value, "n|", from no value at all, "a".
        found.push_back(argument.key + (argument.value ? "|"s + argument.value : ""));
    }
    EXPECT_THAT(found, ElementsAre("a", "b|c=d", "e|f g", "h i|j k", "=l|m", "n|", "o", "p|q\"r s\"", ""));
}

TEST_F(Cmdline, AppliesTheLoadersOptionsInOrder)
{
    // Names match as whole words in lower case, nokaslr=0 still counts as nokaslr, and nothing
    // after -- is read. quiet and efi=debug set the same level, so the later one wins.
    const std::pair<const char*, StubOptions> cases[] = {
        {nullptr, {}},
        {"  nokaslr=0 noinitrd quiet", {.nokaslr = true, .noinitrd = true, .stub_loglevel = 4}},
        {"NOKASLR nokaslr2 x=\"a nokaslr\" efi=novamapx,xdebug video=vesa:auto", {}},
        {"--=x quiet -- nokaslr", {.stub_loglevel = 4}},
        {"quiet efi=a,debug", {.stub_loglevel = 10}},
        {"efi=debug quiet", {.stub_loglevel = 4}},
        {"efi=nosoftreserve efi", {.nosoftreserve = true}},
        {"efi=novamap,nosoftreserve efi=", {.novamap = true}},
        {"efi=disable_early_pci_dma efi=other", {.disable_early_pci_dma = true}},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma", {}},
        {"video=efifb:list video=efifb:nonsense", {.video = {.kind = Kind::list}}},
    };
    for (const auto& [cmdline, expected] : cases)
        EXPECT_EQ(parse(cmdline), expected) << cmdline;
}

TEST(VideoRequest, TheLastItemThatIsUnderstoodWins)
{
    // Numbers follow C's prefixes, so 017 is 15 and 08 is refused. A later resolution replaces the
    // whole request, and the -rgb of 800x600 does not carry over to 640x480. A depth of 280 comes
    // out as 24, which is 280 - 256.
    const std::pair<const char*, VideoModeRequest> cases[] = {
        {"mode=12", {.kind = Kind::mode_number, .mode_number = 12}},
        {"mode=0x1F", {.kind = Kind::mode_number, .mode_number = 31}},
        {"mode=017", {.kind = Kind::mode_number, .mode_number = 15}},
        {"auto,mode=", {.kind = Kind::mode_number}},
        {"800x600-rgb,640x480", {.kind = Kind::resolution, .width = 640, .height = 480}},
        {"1x2-rgb", {Kind::resolution, 0, 1, 2, PixelRedGreenBlueReserved8BitPerColor}},
        {"1x2-bgr", {Kind::resolution, 0, 1, 2, PixelBlueGreenRedReserved8BitPerColor}},
        {"1x2-280", {.kind = Kind::resolution, .width = 1, .height = 2, .depth = 24}},
        {"auto,what,,list", {.kind = Kind::list}},
        {"auto,mode=1z,mode=08,mode=0x,800,800x,8x6-,8x6-rgba,lists", {.kind = Kind::automatic}},
    };
    for (const auto& [text, expected] : cases) {
        VideoModeRequest request;
        parse_efifb_options(text, request);
        EXPECT_EQ(request, expected) << text;
    }
}

} // namespace
} // namespace vestrel::zimg::test
