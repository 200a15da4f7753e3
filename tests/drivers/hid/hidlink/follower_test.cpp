// A touch controller that goes up and down with its panel.
#include "platform/include/drm/panel.h"
#include "platform/include/pm_wakeup.h"
#include "tests/drivers/hid/hidlink/touchpad_board.h"

namespace vestrel::test {
namespace {

using testing::IsEmpty;

// Moves a panel up and down and compares what the touch controller that follows it does to its
// supply and on the bus. The first time up identifies and resets the device; after that it is only
// woken, and put to sleep again when the panel goes down. The work runs apart from the panel's own
// call, so rest() has to come before timeline(), which returns the lines since it was last called.
// Later tests make single steps fail and check that supply and interrupt end up off and the next
// time up works.
const Lines first_bring_up = Lines{"vdd on"} + identification + reset_sequence + set_up;
// Without identification or reset, which tells a resume from a first bring-up.
const Lines resumption = Lines{"vdd on"} + wake_up_sequence;
const Lines suspension{power_sleep, "vdd off"};

using PanelStep = Result<> (*)(drm_panel*);

// Drops the result and does nothing if there is no panel, as can happen when a failure is injected
// into its probe. It does not wait for the follower either.
void move_panel(PanelStep step)
{
    if (const auto panel = of_drm_find_panel(&host::node("panel")))
        std::ignore = step(panel->get());
}

struct FollowerBoard : TouchpadBoard {
    explicit FollowerBoard(u32 seed = 0) : TouchpadBoard("panel-follower", seed) {}

    // Returns only the lines that this step caused, provided that the earlier ones have been
    // taken.
    Lines after(PanelStep step)
    {
        move_panel(step);
        rest();
        return timeline();
    }

    Lines up() { return after(drm_panel_atomic_prepare); }
    Lines down() { return after(drm_panel_atomic_unprepare); }

    // Both must hold: an interrupt left enabled without a supply would count as a fault.
    bool is_off() { return !model<sim::Switch>("vdd").on() && !host::interrupt_enabled(touchpad_irq); }

    // Clicks and expects the button at the event device. The lines of the click are thrown away at
    // the end, so that the next comparison starts empty.
    void expect_working()
    {
        EventFile file;
        pad().touch({}, true);
        rest();
        EXPECT_EQ(file.read(), (Events{{EV_KEY, BTN_LEFT, 1}, syn}));
        timeline();
    }
};

TEST(Follower, IsDrivenByItsPanelAlone)
{
    FollowerBoard board;
    host::node("touchpad").set_cells("wakeup-source", {});
    host::expect_log("Can't wakeup if following panel");
    ASSERT_EQ(board.probe(), Error::none);
    // Probing leaves the bus and the supply alone; the panel decides when to begin.
    EXPECT_THAT(board.timeline(), IsEmpty());
    EXPECT_FALSE(device_can_wakeup(board.client()));
    EXPECT_TRUE(board.is_off());

    EXPECT_EQ(board.up(), first_bring_up);
    EXPECT_THAT(board.after(drm_panel_atomic_enable), IsEmpty());
    // No lines are taken inside the loop, so the empty list after it also covers the system's
    // sleep and resume.
    for (const auto kind : {host::SleepKind::suspend, host::SleepKind::poweroff}) {
        EXPECT_OK(host::system_suspend(kind));
        EXPECT_OK(host::system_resume(kind));
    }
    EXPECT_THAT(board.after(drm_panel_atomic_disable), IsEmpty());
    EXPECT_EQ(board.down(), suspension);
    EXPECT_EQ(board.up(), resumption);
    board.expect_working();

    // Removal while the panel is up has to switch the device off itself, as no unprepare will
    // follow.
    host::unbind(board.client());
    EXPECT_EQ(board.timeline(), suspension);
}

TEST(Follower, QuirkWaitsUntilThePanelIsEnabled)
{
    FollowerBoard board;
    // This quirk moves the bring-up from prepare to enable and the power-off from unprepare to
    // disable.
    host::node("touchpad").set_cells("vestrel,hid-quirks", {0x800000});
    board.start();
    EXPECT_THAT(board.up(), IsEmpty());
    EXPECT_EQ(board.after(drm_panel_atomic_enable), first_bring_up);
    EXPECT_EQ(board.after(drm_panel_atomic_disable), suspension);
    EXPECT_THAT(board.down(), IsEmpty());
}

TEST(Follower, NeverHoldsUpThePanelAndEndsOffWheneverThatGoesDown)
{
    size_t cancelled = 0;
    for (u32 seed = 0; seed < 16; ++seed) {
        FollowerBoard board{seed};
        board.start();
        // The first time up is 0, 50, 100 or 150 ms by seed, so that the panel goes down before,
        // during or after the bring-up.
        for (const auto time_up : {seed % 4 * 50ms, 0ms, 30ms}) {
            const auto before = host::now();
            move_panel(drm_panel_atomic_prepare);
            // Simulated time stands still across the call, so the panel did not wait.
            EXPECT_EQ(host::now(), before);
            if (time_up > 0ms)
                host::sleep_for(time_up);
            // No lines at all mean that the bring-up was cancelled before it reached the supply.
            cancelled += board.down().empty();
            EXPECT_TRUE(board.is_off());
        }
        board.up();
        board.expect_working();
    }
    // Makes sure that the early cancellation was really met by some seed.
    EXPECT_GT(cancelled, 0);
}

TEST(Follower, FailedBringUpLeavesItOffAndIsTriedAgain)
{
    const struct {
        host::Fault fault;
        // What the failing bring-up still does. Once the supply is on, it has to go off again.
        Lines wire;
    } cases[] = {
        {{.call = "regulator_enable", .subject = "vdd", .error = Error::enxio}, {}},
        {{.call = "i2c_transfer", .times = 2}, {"vdd on", "vdd off"}},
        {{.call = "hid_add_device", .error = Error::enxio},
         Lines{"vdd on"} + identification + Lines{"vdd off"}},
    };
    for (const auto& [fault, wire] : cases) {
        FollowerBoard board;
        board.start();
        host::inject(fault);
        host::expect_log("Power on failed: -6");
        host::allow_log("can't add hid device: -6");
        EXPECT_EQ(board.up(), wire);
        EXPECT_TRUE(board.is_off());
        EXPECT_THAT(board.down(), IsEmpty());
        // The device was never added, so the next attempt starts from the beginning.
        EXPECT_EQ(board.up(), first_bring_up);
        board.expect_working();
    }
}

TEST(Follower, FailedPowerOnLeavesItOffAndIsResumedNextTime)
{
    FollowerBoard board;
    board.identify_as(0x6243, 1);
    board.start();
    host::expect_log("failed to change power setting.");
    host::expect_log("Power on failed: -5");

    // First the one that this device gets once it is added, then that of a resume.
    for (const int transfers_before : {9, 0}) {
        // Lets nine transfers pass in the first round, so the device is already added when the
        // power command fails. The second round is therefore a resume and fails at its first
        // transfer, and the last one expects a resumption, not a first bring-up.
        host::inject({.call = "i2c_transfer", .skip = transfers_before, .times = 2});
        board.up();
        EXPECT_TRUE(board.is_off());
        EXPECT_THAT(board.down(), IsEmpty());
    }
    EXPECT_EQ(board.up(), resumption);
    board.expect_working();
}

TEST(Follower, SupplyThatFailedAtAResumeIsNotSwitchedOff)
{
    FollowerBoard board;
    board.start();
    board.up();
    board.down();
    host::inject({.call = "regulator_enable", .subject = "vdd"});
    host::expect_log("failed to change power setting.");
    host::expect_log("Power on failed: -6");
    board.up();
    EXPECT_TRUE(board.is_off());
    // The enable failed, so a disable when the panel goes down would be one too many.
    EXPECT_EQ(host::times_logged("the supply is off already"), 0);
    EXPECT_THAT(board.down(), IsEmpty());
    EXPECT_EQ(board.up(), resumption);
}

TEST(Follower, GoesDownEvenIfItsDriverObjects)
{
    FollowerBoard board;
    board.start();
    host::allow_log("follower");
    // Twice, for the panel going down and for the removal.
    host::inject({.call = "hid_driver_suspend", .times = 2});
    board.up();
    EXPECT_EQ(board.down(), suspension);
    EXPECT_EQ(board.up(), resumption);
    host::unbind(board.client());
    EXPECT_EQ(board.timeline(), suspension);
}

TEST(Follower, SurvivesEveryFailure)
{
    const auto use = [](sim::Board&) {
        // Ends with the panel up, so that the board is also torn down with the device running.
        for (const PanelStep step :
             {drm_panel_atomic_prepare, drm_panel_atomic_unprepare, drm_panel_atomic_prepare,
              drm_panel_atomic_unprepare, drm_panel_atomic_prepare}) {
            move_panel(step);
            TouchpadBoard::rest();
        }
    };
    EXPECT_GT(sweep_failures("panel-follower", use), 40);
}

} // namespace
} // namespace vestrel::test
