// The formatter, duplication of strings, the conversion from UTF-8, and device paths as text.
#include "src/boot/device-path-util.h"
#include "src/boot/efi-string.h"
#include "src/boot/format.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using fake::from_hex;
using test::must;
using Path = fake::DevicePath;

class Text : public test::StubTest {
protected:
    static std::u16string copy(const String16& text) { return std::u16string{text.view()}; }

    template <class... Arguments>
    static std::string format(Format<Arguments...> text, const Arguments&... arguments)
    {
        return fake::narrow(format_to_string16(text, arguments...));
    }

    static std::string path_text(const Path& path)
    {
        return fake::narrow(must(device_path_to_str(path.get())));
    }
};

TEST_F(Text, FormatsStrings)
{
    // A newline in the format becomes a carriage return and a newline, while one that arrives
    // through an argument stays as it is. The narrow byte 0xe4 widens to the unit of the same
    // value.
    EXPECT_EQ(copy(format_to_string16("a\nb%s%c\xe4", "\n", u'\x263a')), u"a\r\nb\n\x263a\xe4");
    // The width applies to a literal percent sign too, so %3% is padded to three.
    EXPECT_EQ(format("%5s|%-5s|%.1s|%.0s|%3%", "ab", "ab", "ab", "ab"), "   ab|ab   |a||  %");
    // A negative width from an argument means left alignment in its absolute value, and a negative
    // precision counts as none given.
    EXPECT_EQ(format("%*s|%.*ls|%.*s", -3, "a", 2, u"abc", -1, "abc"), "a  |ab|abc");
    // A null pointer and an absent String16 print as (null), but an empty view, in the case below,
    // prints nothing.
    EXPECT_EQ(format("%s %ls", static_cast<const char*>(nullptr), String16{}), "(null) (null)");
    EXPECT_EQ(format("%s%s|", std::string_view{"abc", 2}, std::string_view{}), "ab|");
}

TEST_F(Text, DuplicatesAtMostTheUnitsAskedForAndLeavesAnAbsentStringAbsentWithoutAllocating)
{
    const struct {
        std::string_view text;
        size_t limit;
        const char* copy; // Null for an absent copy.
    } cases[] = {
        {"abcdef", 3, "abc"}, {"ab", 0, ""},           {{"a\0b", 3}, SIZE_MAX, "a"},
        {"", SIZE_MAX, ""},   {{}, SIZE_MAX, nullptr}, {{}, 0, nullptr},
    };
    for (const auto& [text, limit, copy] : cases) {
        const std::u16string wide{text.begin(), text.end()};
        const auto allocations = firmware.calls.count("AllocatePool");
        const String8 copy8 = str8_dup_n(text, limit);
        // The data pointer of `wide` is never null, even when it is empty, so an absent text has
        // to be passed on as an explicitly empty view.
        const String16 copy16 =
            str16_dup_n(text.data() ? std::u16string_view{wide} : std::u16string_view{}, limit);
        // The count runs on across the cases, hence the difference: one allocation for each of the
        // two copies.
        EXPECT_EQ(firmware.calls.count("AllocatePool") - allocations, copy ? 2 : 0) << limit;
        ASSERT_EQ(static_cast<bool>(copy8), copy != nullptr) << limit;
        ASSERT_EQ(static_cast<bool>(copy16), copy != nullptr) << limit;
        if (copy) {
            EXPECT_STREQ(copy8.c_str(), copy);
            EXPECT_EQ(fake::narrow(copy16), copy);
        }
    }
}

TEST_F(Text, FormatsNumbers)
{
    EXPECT_EQ(format("%08x %#x %#X %+d % d %d", 0x1f, 255, 255, 5, 5, -1), "0000001f 0xff 0XFF +5  5 -1");
    // Sign and prefix count towards the width, and zeros go after them: -42 in five places is
    // -0042. The hh modifier does not narrow the value, so 300 stays 300.
    EXPECT_EQ(format("%05d|%-4u|%6.3d|%#06x|%hhu", -42, 7, -7, 10, 300), "-0042|7   |  -007|0x000a|300");
    // A zero with precision zero prints nothing, and here not even the padding to its width.
    EXPECT_EQ(format("[%.0d][%5.0d][%d]", 0, 0, 0), "[][][0]");
    // The same -1 is cut to 32 bits without a length modifier and keeps 64 with one. INT64_MIN is
    // the value whose negation does not fit its type.
    EXPECT_EQ(format("%u %lu %lld", -1, i64{-1}, INT64_MIN),
              "4294967295 18446744073709551615 -9223372036854775808");
    // %m consumes no argument; it prints the status, which is success here.
    EXPECT_EQ(format("%p %p %m", pointer_to(0), pointer_to(0xabc0)), "(null) 0xabc0 Success");
}

TEST_F(Text, ShortTextsCostOneAllocationOfTheirSizeAndLongerOnesTwiceTheRoomTheyNeed)
{
    // Units of text, and the bytes of the one block that holds it with its NUL.
    for (const auto& [length, block_size] : {std::pair<size_t, size_t>{127, 256}, {128, 512}, {300, 1200}}) {
        start_afresh();
        // The empty string padded to 100 supplies the rest of the length. With the NUL, 127 units
        // make 128 * 2 = 256 bytes; one unit more and the block has room for 2 * 128 units, or 512
        // bytes.
        const std::string text(length - 100, 'x');
        const String16 result = format_to_string16("%100s%s", "", text.c_str());
        EXPECT_EQ(fake::narrow(result), std::string(100, ' ') + text);
        EXPECT_EQ(firmware.calls.count("AllocatePool"), 1) << length;
        EXPECT_EQ(firmware.memory.pool().at(result.c_str()).size, block_size) << length;
    }
}

TEST_F(Text, ANulOfTheTextIsCopiedWithTheRest)
{
    const String16 result = format_to_string16("a%cb", 0);
    EXPECT_EQ(firmware.memory.pool().at(result.c_str()).size, 4 * sizeof(char16_t));
    // The length is given explicitly because a search for the NUL would stop after the first unit.
    EXPECT_EQ(std::u16string_view(result.c_str(), 4), (std::u16string_view{u"a\0b\0", 4}));
}

TEST_F(Text, AnUnknownDirectiveHalts)
{
    // In turn: a conversion that is not supported, a directive cut off by the end of the text, and
    // a width one above INT_MAX.
    for (const char* text : {"%f", "%", "%2147483648d"}) {
        start_afresh();
        const auto outcome = firmware.run([&] {
            std::ignore = printf_internal(EFI_SUCCESS, text, format_arguments(1), FormatTarget::console);
            return EFI_SUCCESS;
        });
        EXPECT_EQ(outcome, fake::halted) << text;
        EXPECT_THAT(firmware.console.text(), testing::HasSubstr("'Code should not be reached'"));
    }
}

TEST_F(Text, ConvertsUtf8AndDropsWhatUtf16UnitsCannotHoldOrIsOverlong)
{
    // Code points above 0xffff are dropped, not split into surrogates, and so is an encoded
    // surrogate such as eda080. A lead byte takes the length it announces even if what follows is
    // wrong: e2 41 41 goes as a whole and only B is left. Overlong forms include c1a9 for 0x69,
    // whereas c280 and e0a080 are the smallest proper forms of their lengths. A NUL ends the text.
    const std::pair<const char*, std::u16string> cases[] = {
        {"41 c3a4 e282ac efbfbf", u"A\xe4\x20ac\xffff"},
        {"f09f9880 eda080 f888808080 41", u"A"},
        {"41 c3", u"A"},
        {"41 80 fe ff 42", u"AB"},
        {"e2 41 41 42", u"B"},
        {"41 c080 42", u"AB"},
        {"c1a9 e080af e09fbf f08282ac 41", u"A"},
        // Five and six bytes can only carry what UTF-16 units cannot hold, so every such form is dropped.
        {"f8808081a9 f8808fbfbf 41", u"A"},
        {"fc80808081a9 fc80808282ac fc8480808080 41", u"A"},
        {"c280 e0a080", u"\x80\x800"},
        {"41 00 42", u"A"},
    };
    for (const auto& [hex, expected] : cases) {
        const fake::Blob utf8 = from_hex(hex);
        EXPECT_EQ(copy(xstrn8_to_16({reinterpret_cast<const char*>(utf8.data()), utf8.size()})), expected)
            << hex;
    }
}

TEST_F(Text, DevicePathsHaveATextOfOurOwnWhereTheFirmwareHasNone)
{
    // A file name is preceded by a backslash and other nodes by a slash, except at the start. The
    // node 0x7f, 0x01 ends one instance of a path and prints as a comma.
    EXPECT_EQ(path_text(Path{}.file(u"EFI").file(u"Linux").file(u"a.efi")), "EFI\\Linux\\a.efi");
    EXPECT_EQ(path_text(Path{}.file(u"x").node(1, 4, from_hex("ab01")).node(1, 4)),
              "x/Path(1,4,ab01)/Path(1,4)");
    EXPECT_EQ(path_text(Path{}.node(1, 4, from_hex("07")).file(u"odd")), "Path(1,4,07)\\odd");
    EXPECT_EQ(path_text(Path{}.file(u"a").node(0x7f, 0x01).file(u"b")), "a\\,\\b");
    EXPECT_EQ(path_text(Path{}.file(u"").file(u"a").node(0x7f, 0x01)), "\\a\\,");
    // Long enough for the text to outgrow its room several times.
    Path many = Path{}.node(1, 4);
    std::string many_text = "Path(1,4)";
    for (int node = 0; node < 300; ++node) {
        many = many.file(u"ab");
        many_text += "\\ab";
    }
    EXPECT_EQ(path_text(many), many_text);
    // A path without nodes still has a text, though an empty one.
    EXPECT_TRUE(must(device_path_to_str(Path{}.get())));

    static constexpr EFI_DEVICE_PATH_TO_TEXT_PROTOCOL out_of_memory{
        .ConvertDevicePathToText = [](const EFI_DEVICE_PATH*, BOOLEAN, BOOLEAN) -> char16_t* {
            return nullptr;
        }};
    // Installed last, since the cases above rely on the firmware offering no conversion. The
    // protocol is static because the firmware holds a pointer to it.
    firmware.handles.install(&out_of_memory);
    EXPECT_EQ(device_path_to_str(Path{}.get()).error(), EFI_OUT_OF_RESOURCES);
}

TEST_F(Text, BuildsFilePathsThatFitANode)
{
    const Path device = Path{}.node(1, 4, from_hex("07"));
    EXPECT_EQ(Path{must(make_file_device_path(device.get(), u"\\a")).get()}, device.file(u"\\a"));
    // A node's length is 16 bits wide and counts its 4 bytes of header. With the NUL, 32764 units
    // make 4 + 32765 * 2 = 65534 bytes, which fits; one more unit makes 65536, which does not.
    EXPECT_OK(make_file_device_path(device.get(), std::u16string(32764, u'a').c_str()));
    EXPECT_EQ(make_file_device_path(device.get(), std::u16string(32765, u'a').c_str()).error(),
              EFI_INVALID_PARAMETER);
}

TEST_F(Text, TheFirstUriNodeNamesANetworkBoot)
{
    const auto url_of = [&](const Path& path) {
        return device_url_from_handle(firmware.handles.add_device(path));
    };
    const Path card = Path{}.node(1, 1, from_hex("0002"));
    const fake::Blob url = fake::blob("http://boot.example/a.efi");
    EXPECT_EQ(copy(url_of(card.node(3, 24, url))), u"http://boot.example/a.efi");
    // The search ends at the first URI node, type 3 and subtype 24, even if it is empty and a
    // later one has an address.
    EXPECT_FALSE(url_of(card.node(3, 24).node(3, 24, url)));
    EXPECT_FALSE(url_of(card));
    EXPECT_FALSE(device_url_from_handle(nullptr));
}

} // namespace
} // namespace vestrel::stub
