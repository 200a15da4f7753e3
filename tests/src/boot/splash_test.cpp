// Drawing the splash.
#include "src/boot/splash.h"
#include "tests/firmware/display.h"
#include "tests/src/boot/fixture.h"
#include "tests/src/boot/samples.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;
using fake::from_hex;
using Colours = std::vector<u32>;

/// Entry n is the grey n, n, n.
Colours greys(size_t count)
{
    Colours palette;
    // Beyond 255 the product carries into the reserved byte: entry 256 is 0x01010100, which no
    // 8-bit index can reach.
    for (u32 level = 0; level < count; ++level)
        palette.push_back(level * 0x010101);
    return palette;
}

class Splash : public StubTest {
protected:
    fake::Graphics& add_screen(u32 width, u32 height)
    {
        return firmware.add<fake::Graphics>(std::vector{fake::video_mode(width, height)});
    }

    /// Row by row, as 0xRRGGBB under the reserved byte.
    static Colours contents_of(fake::Graphics& screen)
    {
        // A pixel lies in memory as blue, green, red and reserved, which a little-endian host
        // reads as one number with red on top. The reserved byte takes part in every comparison,
        // so an expected 0x090807 also demands that it is zero.
        Colours colours;
        for (size_t y = 0; y < screen.mode.Info->VerticalResolution; ++y) {
            for (size_t x = 0; x < screen.mode.Info->HorizontalResolution; ++x)
                colours.push_back(std::bit_cast<u32>(screen.pixel(x, y)));
        }
        return colours;
    }
};

TEST_F(Splash, IsCentredTheRightWayUpOnACleanScreen)
{
    auto& screen = add_screen(5, 4);
    auto& control = firmware.add<fake::ConsoleControl>();
    // A BMP stores its bottom row first and blue before red, so the file's 010203 040506 is the
    // lower row on the screen and reads 0x030201, 0x060504. The eeee pads six bytes of pixels to
    // eight and must not be drawn. Centring gives (5 - 2) / 2 = 1 column on the left, and the odd
    // one falls to the right.
    ASSERT_OK(graphics_splash(
        bmp_file({.width = 2, .height = 2, .rows = from_hex("010203 040506 eeee 070809 0a0b0c eeee")})));

    const Colours expected = {
        0, 0,        0,        0, 0, //
        0, 0x090807, 0x0c0b0a, 0, 0, //
        0, 0x030201, 0x060504, 0, 0, //
        0, 0,        0,        0, 0, //
    };
    EXPECT_EQ(contents_of(screen), expected);
    EXPECT_EQ(control.screen_mode, ScreenMode::graphics);
}

TEST_F(Splash, DecodesEveryDepth)
{
    constexpr u32 w = 0xffffff;
    // A channel of n bits is expected as value * 255 / 2^n, rounded down, so full intensity never
    // reaches 0xff: 31 of five bits gives 0xf7, 63 of six bits 0xfb, and 0xff of eight bits 0xfe.
    // Palette entries come through unscaled, without their reserved byte. Indices below a byte are
    // taken from the high bits first: 1f20 reads 1, 15, 2.
    const std::pair<BmpLayout, Colours> cases[] = {
        {{.width = 9, .depth = 1, .palette = {0, 0xff000000 | w}, .rows = from_hex("a180 0000")},
         {w, 0, w, 0, 0, 0, 0, w, w}},
        {{.width = 3, .depth = 4, .palette = greys(16), .rows = from_hex("1f20 0000")},
         {0x010101, 0x0f0f0f, 0x020202}},
        {{.width = 2, .depth = 8, .colours_used = 257, .palette = greys(257), .rows = from_hex("ff07 0000")},
         {w, 0x070707}},
        {{.width = 2, .depth = 16, .rows = from_hex("ff7f 007c")}, {0xf7f7f7, 0xf70000}},
        {{.width = 2,
          .depth = 16,
          .compression = 3,
          .masks = {0xf800, 0x07e0, 0x001f},
          .rows = from_hex("e007 1f00")},
         {0x00fb00, 0x0000f7}},
        {{.depth = 32, .rows = from_hex("ff801100")}, {0x107ffe}},
        {{.depth = 32, .masks = {0xff, 0xff00, 0xff0000, 0}, .rows = from_hex("ff801100")}, {0xfe7f10}},
        // Ten bits a colour: red 0x3ff, green 0x200, blue 0x044.
        {{.depth = 32, .compression = 3, .masks = {0x3ff00000, 0xffc00, 0x3ff}, .rows = from_hex("4400f83f")},
         {0xfe7f10}},
    };
    for (const auto& [layout, expected] : cases) {
        start_afresh();
        // The screen is exactly as wide as the image, so no background gets into the comparison.
        auto& screen = add_screen(layout.width, 1);
        EXPECT_OK(graphics_splash(bmp_file(layout)));
        EXPECT_EQ(contents_of(screen), expected)
            << layout.depth << " bits, " << layout.masks.size() << " masks";
    }
}

TEST_F(Splash, BlendsWithTheVendorsBackground)
{
    Colours masks = {0xff0000, 0xff00, 0xff, 0xff000000};
    masks.resize(21);
    const Blob file = bmp_file({.width = 3,
                                .depth = 32,
                                .compression = 3,
                                .masks = masks,
                                .rows = from_hex("0000ff00 0000ff80 0000ffff")});
    auto& screen = add_screen(4, 1);

    firmware.system_table.FirmwareVendor = u"APPLE";
    ASSERT_OK(graphics_splash(file));
    // Each channel is (colour * alpha + background * (255 - alpha)) / 256, here over the grey
    // 0xc0. Red at alpha 0x80 gives (255 * 128 + 192 * 127) / 256 = 222, or 0xde. A fully
    // transparent pixel therefore ends at 0xbf, while the fourth column, which the image does not
    // cover, keeps 0xc0.
    EXPECT_EQ(contents_of(screen), (Colours{0xbfbfbf, 0xde5f5f, 0xfe0000, 0xc0c0c0}));

    firmware.system_table.FirmwareVendor = u"Apple Inc.";
    ASSERT_OK(graphics_splash(file));
    // The longer vendor name gets black, and the fourth column shows that the second call cleared
    // the whole screen again.
    EXPECT_EQ(contents_of(screen), (Colours{0, 0x7f0000, 0xfe0000, 0}));
}

TEST_F(Splash, ABadFileLeavesTheScreenAlone)
{
    const auto edited = [](size_t offset, auto value) {
        Blob file = bmp_file({});
        write_at(file, offset, value);
        return file;
    };
    // A file needs 14 bytes of file header and 40 of image header, so 53 is one too few and pixels
    // at 50 would overlap them. A header size of 0xffffffff wraps to 13 when 14 is added in 32
    // bits. The height ~0 is -1 when signed, which marks rows stored from the top down. The large
    // width takes 2097153 * 4 bytes, 4 more than 8 MiB, and its rows are supplied in full so that
    // size alone is at fault.
    const std::tuple<const char*, Blob, EFI_STATUS> cases[] = {
        {"short", Blob(53), EFI_INVALID_PARAMETER},
        {"signature", edited(1, 'A'), EFI_INVALID_PARAMETER},
        {"file size", edited(2, u32{57}), EFI_INVALID_PARAMETER},
        {"pixels past the end", edited(10, u32{59}), EFI_INVALID_PARAMETER},
        {"pixels in the header", edited(10, u32{50}), EFI_INVALID_PARAMETER},
        {"huge header", edited(14, ~u32{0}), EFI_INVALID_PARAMETER},
        {"old header", edited(14, u32{12}), EFI_UNSUPPORTED},
        {"two bits", bmp_file({.depth = 2, .palette = greys(4)}), EFI_UNSUPPORTED},
        {"run lengths", bmp_file({.depth = 8, .compression = 1, .palette = greys(256)}), EFI_UNSUPPORTED},
        {"24-bit fields", bmp_file({.compression = 3}), EFI_UNSUPPORTED},
        {"no width", bmp_file({.width = 0}), EFI_INVALID_PARAMETER},
        {"no height", bmp_file({.height = 0}), EFI_INVALID_PARAMETER},
        {"top down", bmp_file({.height = ~u32{0}}), EFI_INVALID_PARAMETER},
        {"too large", bmp_file({.width = (1 << 21) + 1, .depth = 32, .rows = Blob(8 * MiB + 4)}),
         EFI_INVALID_PARAMETER},
        {"unpadded row", bmp_file({.rows = Blob(3)}), EFI_INVALID_PARAMETER},
        {"a gap", bmp_file({.palette = greys(1)}), EFI_INVALID_PARAMETER},
        {"few colours", bmp_file({.depth = 8, .colours_used = 16, .palette = greys(16)}),
         EFI_INVALID_PARAMETER},
    };
    // This has to come before the screen is added, and with a good file, so that the missing
    // screen is the only reason to refuse.
    EXPECT_EQ(graphics_splash(bmp_file({})).error(), EFI_NOT_FOUND) << "there is no screen yet";
    add_screen(4, 4);
    for (const auto& [what, file, status] : cases)
        EXPECT_EQ(graphics_splash(file).error(), status) << what;
    // Not even the clearing of the screen may happen before the file is known to be good.
    EXPECT_EQ(firmware.calls.count("Graphics.Blt"), 0);
}

TEST_F(Splash, RefusesSenselessMasksAndWhatTheScreenCannotHold)
{
    add_screen(1, 1);
    // In turn: a colour without bits, a colour of all 32 bits, and an alpha of all 32 bits, whose
    // 2^32 steps no longer fit a u32.
    for (const Colours& masks : {Colours{1, 0, 4}, Colours{1, 2, ~u32{0}}, Colours{1, 2, 4, ~u32{0}}})
        EXPECT_EQ(graphics_splash(bmp_file({.depth = 32, .masks = masks})).error(), EFI_INVALID_PARAMETER);
    // An image wider than the screen is refused, not cropped.
    EXPECT_EQ(graphics_splash(bmp_file({.width = 2, .depth = 16})).error(), EFI_INVALID_PARAMETER);
}

TEST_F(Splash, EveryFirmwareFailureIsReturned)
{
    const size_t failures = sweep([&] {
        add_screen(4, 4);
        firmware.add<fake::ConsoleControl>();
        const EFI_STATUS status = graphics_splash(bmp_file({})).error();
        const std::string& failed = firmware.calls.nth_failed();
        // No failed call means the run went through and must succeed. A failed allocation has its
        // own status, and other failures must reach the caller unchanged.
        EXPECT_EQ(status, failed.empty()             ? EFI_SUCCESS
                          : failed == "AllocatePool" ? EFI_OUT_OF_RESOURCES
                                                     : EFI_DEVICE_ERROR);
    });
    // The exact count shows that the failures really took place; it changes with the number of
    // firmware calls a splash makes.
    EXPECT_EQ(failures, 8);
}

} // namespace
} // namespace vestrel::stub
