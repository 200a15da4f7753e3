// System sleep, removal and shutdown of a device that follows no panel.
#include "tests/drivers/hid/hidlink/touchpad_board.h"

namespace vestrel::test {
namespace {

using host::SleepKind;
using testing::ElementsAre;
using testing::IsEmpty;

// Puts a touchpad that follows no panel through system sleep, removal and shutdown, and compares
// the commands and supply changes that result. Each timeline() takes the lines since the previous
// one, so a test reads it after each step it wants to tell apart. Faults and missing firmware
// answers are set up after start(), so they strike the later step and not the probe.
TEST(Power, SleepCutsTheSupplyUnlessTheDeviceMayWakeTheSystem)
{
    for (const bool wakes : {false, true}) {
        SuppliedBoard board;
        if (wakes)
            host::node("touchpad").set_cells("wakeup-source", {});
        board.start();
        // Stays open across the sleeps, so the click below also shows that the reader's device
        // survived them.
        EventFile file{blocking};

        for (const SleepKind kind : {SleepKind::suspend, SleepKind::freeze, SleepKind::poweroff}) {
            ASSERT_OK(host::system_suspend(kind));
            // A device that may wake the system is put to sleep too, but keeps its supply.
            EXPECT_EQ(board.timeline(), Lines{power_sleep} + (wakes ? Lines{} : Lines{"vdd off"}));
            EXPECT_FALSE(host::interrupt_enabled(touchpad_irq));
            ASSERT_OK(host::system_resume(kind));
            EXPECT_EQ(board.timeline(), (wakes ? Lines{} : Lines{"vdd on"}) + wake_up_sequence);
        }
        board.pad().touch({}, true);
        EXPECT_EQ(file.read(), (Events{{EV_KEY, BTN_LEFT, 1}, syn}));

        board.timeline();
        host::unbind(board.client());
        // Removal cuts the supply even if the device may wake the system.
        EXPECT_THAT(board.timeline(), ElementsAre(power_sleep, "vdd off"));
        EXPECT_EQ(file->poll(EPOLLIN), EPOLLHUP | EPOLLERR);
    }
}

TEST(Power, OnlyARestoreAsksTheFirmwareAgain)
{
    TouchpadBoard board;
    board.start();
    // Removed after the start, so that asking again fails and is logged. The resume still succeeds
    // with what was learned at the start.
    host::node("firmware").remove("vestrel,dsm-integer");
    host::expect_log("Error _DSM call to get HID descriptor address failed");
    for (const SleepKind kind : {SleepKind::suspend, SleepKind::freeze, SleepKind::poweroff}) {
        ASSERT_OK(host::system_suspend(kind));
        ASSERT_OK(host::system_resume(kind));
        // Coming back from a poweroff is the restore.
        const Lines restore = kind == SleepKind::poweroff ? Lines{"firmware _DSM"} : Lines{};
        EXPECT_EQ(board.timeline(), Lines{power_sleep} + restore + wake_up_sequence);
    }
}

TEST(Power, DriverCanRefuseSleepButNotRemoval)
{
    SuppliedBoard board;
    board.start();
    // The first refusal meets the suspend, which is called off before anything is sent. The second
    // meets the removal, which goes ahead.
    host::inject({.call = "hid_driver_suspend", .error = Error::ebusy, .times = 2});
    EXPECT_EQ(host::system_suspend().error(), Error::ebusy);
    EXPECT_THAT(board.timeline(), IsEmpty());
    EXPECT_TRUE(host::interrupt_enabled(touchpad_irq));

    host::unbind(board.client());
    EXPECT_THAT(board.timeline(), ElementsAre(power_sleep, "vdd off"));
}

TEST(Power, SleepIgnoresADeafDeviceAndResumeDoesNot)
{
    TouchpadBoard board;
    board.start();
    host::expect_log("failed to change power setting.");
    // The refusals last for both the sleep command and the resume. The first failure is swallowed,
    // while the second ends the resume with EIO before the rest of the wake-up.
    board.pad().refuse("W 22", 3);
    EXPECT_OK(host::system_suspend());
    EXPECT_EQ(host::system_resume().error(), Error::eio);
    EXPECT_THAT(board.timeline(), ElementsAre("W 22 NAK", "W 22 NAK", "W 22 NAK"));
}

TEST(Power, ShutdownEndsInD3cold)
{
    TouchpadBoard board;
    board.start();
    // Called at the moment the firmware cuts the power, so it checks the order: the interrupt has
    // to be off by then.
    board.model<sim::Switch>("firmware").watch([](bool) {
        EXPECT_FALSE(host::interrupt_enabled(touchpad_irq));
    });
    host::system_shutdown();
    EXPECT_THAT(board.timeline(), ElementsAre(power_sleep, "firmware D3cold"));
}

TEST(Power, RemovalRacesWithTouchesAndAReader)
{
    for (u32 seed = 1; seed <= 25; ++seed) {
        TouchpadBoard board{"acpi-touchpad", seed};
        board.start();
        EventFile file{blocking};
        // Loops until a read fails. The removal must wake a blocked read, or the join below would
        // never return.
        const host::Task reader = host::spawn("reader", [&] {
            while (file.last_status >= 0)
                file.read();
        });
        for (u16 step = 1; step < 10; ++step)
            board.pad().touch({{.id = 0, .x = step, .y = step}});
        // From 0.3 to 7.5 ms by seed, so the removal falls at different points of the nine
        // touches.
        host::sleep_for(seed * 300us);
        host::unbind(board.client());
        host::join(reader);
        EXPECT_EQ(file.last_status, status(Error::enodev));
    }
}

} // namespace
} // namespace vestrel::test
