// The choice of output and mode, and the screen_info that describes them.
#include "tests/efi/zimg-loader/fixture.h"
#include "tests/firmware/display.h"

namespace vestrel::zimg::test {
namespace {

constexpr auto rgb = PixelRedGreenBlueReserved8BitPerColor;
constexpr auto bgr = PixelBlueGreenRedReserved8BitPerColor;
constexpr EFI_PIXEL_BITMASK masks_565{0xf800, 0x07e0, 0x001f, 0};
constexpr EFI_PIXEL_BITMASK masks_888{0xff, 0xff00, 0xff0000, 0};

class Screen : public LoaderTest {
protected:
    Graphics& add_output(std::vector<VideoMode> modes, u32 current = 0)
    {
        return firmware.add<Graphics>(std::move(modes), current);
    }

    /// 0 when the kernel gets no table.
    u32 width_after_boot(std::u16string_view load_options = u"")
    {
        EXPECT_EQ(boot(load_options), entered_kernel);
        const auto info = table(LINUX_EFI_SCREEN_INFO_TABLE_GUID);
        return info ? read_at<u16>(*info, 0x12).value() : 0;
    }
};

TEST_F(Screen, DescribesEachPixelFormat)
{
    // From offset 0x12: width, height, depth, base, size, four unused bytes, line length and the colours.
    const std::pair<VideoMode, const char*> cases[] = {
        {{0, 800, 600, rgb, {}, 832}, "2003 5802 2000 00000020 00781e00 00000000 000d 0800 0808 0810 0818"},
        {{0, 800, 600, bgr, {}, 832}, "2003 5802 2000 00000020 00781e00 00000000 000d 0810 0808 0800 0818"},
        {{0, 800, 600, PixelBitMask, masks_565, 832},
         "2003 5802 1000 00000020 003c0f00 00000000 8006 050b 0605 0500 0000"},
    };
    for (const auto& [mode, fields] : cases) {
        start_afresh();
        add_output({mode}).mode.FrameBufferBase = 4 * GiB + 512 * MiB;
        ASSERT_EQ(boot(), entered_kernel);
        EXPECT_EQ(table(LINUX_EFI_SCREEN_INFO_TABLE_GUID),
                  joined({Blob(0x0f), from_hex("70 0000"), from_hex(fields),
                          from_hex("00000000 0100 0000 03000000 01000000 0000")}));
        EXPECT_EQ(pool_block(find_config_table(LINUX_EFI_SCREEN_INFO_TABLE_GUID)).type, EfiACPIReclaimMemory);
    }
}

TEST_F(Screen, PrefersTheConsoleAmongOutputsWithAFramebuffer)
{
    const auto add_outputs = [this](size_t console_index) {
        const EFI_HANDLE handles[] = {add_output({video_mode(10, 10, PixelBltOnly)}).handle,
                                      add_output({video_mode(20, 10)}).handle,
                                      add_output({video_mode(30, 10)}).handle};
        firmware.handles.install(EFI_CONSOLE_OUT_DEVICE_GUID, nullptr, handles[console_index]);
    };
    add_outputs(2);
    EXPECT_EQ(width_after_boot(), 30);

    start_afresh();
    add_outputs(0);
    EXPECT_EQ(width_after_boot(), 20);

    start_afresh();
    add_output({video_mode(10, 10, PixelBltOnly)});
    EXPECT_EQ(width_after_boot(), 0);
}

TEST_F(Screen, SwitchesToTheRequestedMode)
{
    constexpr u32 current = 1;
    const std::vector modes{
        video_mode(64, 48, rgb), video_mode(64, 48, bgr), video_mode(80, 60, PixelBitMask, masks_888),
        video_mode(80, 60, bgr), video_mode(60, 80, bgr), video_mode(99, 99, PixelBltOnly)};
    const struct {
        std::u16string request;
        u32 mode;
        std::string_view message = {};
        const char* failing_call = nullptr;
    } cases[] = {
        {u"mode=4", 4},
        {u"mode=1", current},
        {u"mode=6", current, "ERROR: Requested mode is invalid"},
        {u"mode=5", current, "ERROR: Invalid PixelFormat"},
        {u"mode=4", current, "ERROR: Couldn't get mode information", "Graphics.QueryMode"},
        {u"mode=4", current, "ERROR: Failed to set requested mode", "Graphics.SetMode"},
        {u"64x48", current},
        {u"64x48-rgb", 0},
        {u"80x60", 2},
        {u"80x60-32", 3},
        {u"80x60-24", 2},
        {u"80x60-rgb", current},
        {u"60x80-24", current},
        {u"99x99", current},
        {u"auto", 3},
        {u"auto", 0, {}, "Graphics.QueryMode"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(narrow(expected.request));
        start_afresh();
        const Graphics& output = add_output(modes, current);
        if (expected.failing_call)
            firmware.calls.fail(expected.failing_call);

        EXPECT_EQ(width_after_boot(u"video=efifb:" + expected.request),
                  modes[expected.mode].HorizontalResolution);
        EXPECT_EQ(output.mode.Mode, expected.mode);
        EXPECT_EQ(console(), expected.message.empty() ? "" : lines({expected.message}));
        if (!expected.failing_call)
            EXPECT_EQ(firmware.calls.count("Graphics.SetMode"), expected.mode != current);
    }
}

TEST_F(Screen, ListsTheModesUntilAKeyIsPressed)
{
    add_output({video_mode(64, 48, rgb), video_mode(80, 60, bgr), video_mode(1, 2, PixelBitMask, masks_565),
                video_mode(3, 4, PixelBltOnly), video_mode(5, 6, EFI_GRAPHICS_PIXEL_FORMAT{4})},
               1);
    firmware.keyboard.press_at_us = 2'000'000;
    EXPECT_EQ(width_after_boot(u"quiet video=efifb:list"), 80);
    EXPECT_EQ(console(), "Available graphics modes are 0-4\n"
                         "  * = current mode\n"
                         "  - = unusable mode\n"
                         "Mode   0   : Resolution 64x48-rgb\n"
                         "Mode   1 * : Resolution 80x60-bgr\n"
                         "Mode   2   : Resolution 1x2-16\n"
                         "Mode   3  -: Resolution 3x4-blt\n"
                         "Mode   4  -: Resolution 5x6-xxx\n"
                         "\nPress any key to continue (or wait 10 seconds)\n");
    EXPECT_EQ(firmware.clock.now_us, 2'000'000);
    EXPECT_FALSE(firmware.keyboard.press_at_us);
}

TEST_F(Screen, TheListWaitsTenSecondsWithoutAKeyOrAKeyboard)
{
    for (const bool has_keyboard : {true, false}) {
        start_afresh();
        add_output({video_mode(64, 48)});
        if (!has_keyboard)
            firmware.system_table.ConIn = nullptr;
        EXPECT_EQ(width_after_boot(u"video=efifb:list"), 64);
        EXPECT_EQ(firmware.clock.now_us, 10'000'000);
        EXPECT_EQ(console().ends_with(lines({"ERROR: Unable to read key, continuing in 10 seconds"})),
                  !has_keyboard);
    }
}

} // namespace
} // namespace vestrel::zimg::test
