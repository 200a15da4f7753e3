// The kernel's console setting, and the switch between text and graphics.
#include "src/boot/console.h"
#include "tests/firmware/display.h"
#include "tests/firmware/platform.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::PciFunction;

constexpr PciFunction::Identity virtio_console{.vendor = 0x1af4, .device = 0x1003};
constexpr PciFunction::Identity virtio_disk{.vendor = 0x1af4, .device = 0x1001};
constexpr PciFunction::Identity look_alike{.vendor = 0x1234, .device = 0x1003};

std::string with_console(const char16_t* text)
{
    String16 command_line = text ? str16_dup_n(text) : String16{};
    cmdline_append_console(command_line);
    return command_line ? fake::narrow(command_line) : "absent";
}

using Console = StubTest;

TEST_F(Console, IsAddedForExactlyOneVirtioConsole)
{
    EXPECT_EQ(with_console(nullptr), "absent");
    firmware.add<PciFunction>(virtio_disk);
    firmware.add<PciFunction>(look_alike);
    EXPECT_EQ(with_console(u"quiet"), "quiet");

    firmware.add<PciFunction>(virtio_console);
    EXPECT_EQ(with_console(nullptr), "console=hvc0");
    EXPECT_EQ(with_console(u""), "console=hvc0");
    firmware.add<fake::Graphics>();
    EXPECT_EQ(with_console(u"quiet"), "quiet console=hvc0 console=tty0");

    firmware.add<PciFunction>(virtio_console);
    EXPECT_EQ(with_console(u"quiet"), "quiet");
    firmware.calls.fail("Pci.Read", EFI_DEVICE_ERROR, 3);
    EXPECT_EQ(with_console(u"quiet"), "quiet console=hvc0 console=tty0")
        << "an unreadable one does not count";
}

TEST_F(Console, IsLeftToACommandLineThatNamesOne)
{
    firmware.add<PciFunction>(virtio_console);
    EXPECT_EQ(with_console(u"console=ttyS0"), "console=ttyS0");
    EXPECT_EQ(with_console(u"quiet console=ttyS0"), "quiet console=ttyS0");
    EXPECT_EQ(with_console(u"xconsole=1 noconsole=1"), "xconsole=1 noconsole=1 console=hvc0");
}

TEST_F(Console, OnlyARealSwitchOfModePausesAndHidesTheCursor)
{
    log_error("A line to be read.");
    EXPECT_OK(console_control_set_mode(ScreenMode::graphics));
    auto& control = firmware.add<fake::ConsoleControl>();
    EXPECT_OK(console_control_set_mode(ScreenMode::text));
    EXPECT_EQ(firmware.clock.now_us, 0);
    EXPECT_TRUE(firmware.console.mode.CursorVisible);

    firmware.calls.before("ConsoleControl.SetMode", [&] { EXPECT_EQ(firmware.clock.now_us, 2'500'000); });
    EXPECT_OK(console_control_set_mode(ScreenMode::graphics));
    EXPECT_EQ(control.screen_mode, ScreenMode::graphics);
    EXPECT_FALSE(firmware.console.mode.CursorVisible);
}

} // namespace
} // namespace vestrel::stub
