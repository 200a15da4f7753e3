// What is at the end of an output: sinks that come and go, and panels with their followers.

#include <sstream>

#include "platform/include/drm/panel.h"
#include "platform/include/drm/panel_follower.h"
#include "sim/hardware/display/hdmi_sink.h"
#include "sim/hardware/nxp/lcdif.h"
#include "tests/support/display_test.h"

namespace vestrel::test {
namespace {

using sim::take_events;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Plugs and unplugs a simulated HDMI sink and unbinds panel drivers, then checks what the display
// client and a panel follower make of it. The hot-plug tests change the sink through this helper,
// or directly where they need a waiting time of their own, and read the outcome from the
// connector, the active CRTCs and the count of hotplug events. The follower test reads it from the
// recorded events instead; each list that it expects holds just what happened since the events
// were last taken.
void set_plugged(sim::HdmiSink& sink, bool plugged)
{
    sink.set_plugged(plugged);
    // The callers check the client's state as soon as this returns, so the change must have
    // reached it by then.
    host::sleep_for(500ms);
}

TEST(HotPlug, TheClientFollowsTheSinkEvenAcrossSleep)
{
    TestBoard board{"imx8mp-hdmi"};
    const host::Display display = bring_up_display(board);
    auto& sink = board.model<sim::HdmiSink>("sink");
    std::ostringstream description;
    board.describe(description);
    EXPECT_THAT(description.str(), HasSubstr("HDMI-A-1: connected, crtc-0, 1920x1080@60 148500 kHz"));
    EXPECT_THAT(description.str(), HasSubstr("plane-0: XR24 1920x1080"));

    set_plugged(sink, false);
    EXPECT_THAT(display.active_crtcs(), IsEmpty());
    EXPECT_FALSE(display.connector().display_info.is_hdmi);

    // Swapped while unplugged, so the client meets the new EDID only at the next plug.
    sink.set_edid(sim::named_edid("dvi"));
    set_plugged(sink, true);
    // 65000 kHz where the first sink ran at 148500: the mode is chosen afresh from the new EDID,
    // not kept from before.
    EXPECT_EQ(board.model<sim::Lcdif>("lcdif").mode().clock, 65000);
    // One event for the unplug and one for the plug.
    EXPECT_EQ(display.hotplug_events(), 2U);

    ASSERT_OK(host::system_suspend());
    // A change during suspend must not raise an event. The count stays at 2, and it is resume that
    // has to find the sink gone.
    set_plugged(sink, false);
    EXPECT_EQ(display.hotplug_events(), 2U);
    ASSERT_OK(host::system_resume());
    EXPECT_THAT(display.active_crtcs(), IsEmpty());
}

TEST(HotPlug, OnlyAConnectorWithoutASignalIsPolledAndNotDuringSleep)
{
    for (const bool has_signal : {false, true}) {
        TestBoard board{"imx8mp-hdmi"};
        // The sink itself signals in neither round; has_signal only decides whether the bridge
        // still has an interrupt. If it has, the connector is not polled and the changes below go
        // unseen, which is how the absence of polling shows.
        host::node("sink").remove("interrupts");
        host::node("sink").set_cells("vestrel,unplugged", {});
        if (!has_signal)
            host::node("bridge").remove("interrupts");
        const host::Display display = bring_up_display(board);
        auto& sink = board.model<sim::HdmiSink>("sink");

        // Twice, so that the polling is seen to go on after it has found a change.
        for (const bool plugged : {true, false}) {
            sink.set_plugged(plugged);
            host::sleep_for(11s);
            // Without a signal the plug gives one active CRTC and the unplug none; with one it is
            // none both times.
            EXPECT_EQ(display.active_crtcs().size(), plugged && !has_signal ? 1U : 0U);
        }
        EXPECT_EQ(display.hotplug_events(), has_signal ? 0U : 2U);

        ASSERT_OK(host::system_suspend());
        sink.set_plugged(true);
        host::sleep_for(11s);
        // The sink has been plugged for 11 s by now, so a poll during sleep would have changed the
        // status.
        EXPECT_EQ(display.connector().status, ConnectorStatus::disconnected);
        ASSERT_OK(host::system_resume());
        // Holds in both rounds, since resume looks at the connector even when nothing polls it.
        EXPECT_EQ(display.active_crtcs().size(), 1U);
    }
}

TEST(HotPlug, MayRaceWithTearDown)
{
    for (const bool polled : {false, true}) {
        for (u32 seed = 1; seed <= 12; ++seed) {
            TestBoard board{"imx8mp-hdmi", seed};
            host::node("sink").set_cells("vestrel,unplugged", {});
            if (polled) {
                host::node("sink").remove("interrupts");
                host::node("bridge").remove("interrupts");
            }
            bring_up_display(board);
            board.model<sim::HdmiSink>("sink").set_plugged(true);
            // The square spreads the delays from 0.3 ms for seed 1 to 43.2 ms for seed 12, close
            // together at first, so that the unbind falls at different stages of handling the
            // plug. When polling, 10 s come first, to get near the poll.
            host::sleep_for((polled ? 10s : 0s) + seed * seed * 300us);
            // Odd seeds take away the display controller, even ones the bridge. Nothing is checked
            // afterwards: the test passes if the tear-down gets through.
            host::unbind(board.device_at(seed % 2 ? "lcdif" : "bridge"));
        }
    }
}

template <const char* what>
Result<> follow(drm_panel_follower&)
{
    sim::record_event(what);
    // Every callback fails after recording itself, so the events show that the panel carries on
    // regardless of its follower.
    return Error::eio;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char prepared[] = "prepared", unpreparing[] = "unpreparing", enabled[] = "enabled",
               disabling[] = "disabling";
constexpr drm_panel_follower_funcs failing_follower{follow<prepared>, follow<unpreparing>, follow<enabled>,
                                                    follow<disabling>};

TEST(Panel, AFollowerIsUpOnlyWhileItsPanelIsAndCannotHoldItUp)
{
    TestBoard board{"imx93-panels"};
    host::node("lcdif").set_string("status", "disabled");
    // The link to the panel is what makes the device of this node a follower.
    host::node("dsi").set_cells("panel", host::node("dpi_panel").cells("phandle"));
    device& touch = board.device_at("dsi");
    drm_panel_follower follower{.funcs = &failing_follower};
    EXPECT_TRUE(drm_is_panel_follower(touch));
    // The panel has no driver yet, so the follower is told to try again later.
    EXPECT_EQ(drm_panel_add_follower(touch, follower).error(), Error::eprobe_defer);

    ASSERT_OK(board.bring_up());
    const PanelRef panel = must(of_drm_find_panel(&host::node("dpi_panel")));
    ASSERT_OK(drm_panel_add_follower(touch, follower));
    EXPECT_OK(drm_panel_atomic_prepare(panel.get()));
    EXPECT_OK(drm_panel_atomic_enable(panel.get()));
    EXPECT_THAT(take_events(), ElementsAre("dpi_power on", "prepared", "enabled"));

    drm_panel_remove_follower(follower);
    ASSERT_OK(drm_panel_add_follower(touch, follower));
    // The panel stays on throughout: leaving takes just the follower down, and joining a lit panel
    // brings it up at once.
    EXPECT_THAT(take_events(), ElementsAre("disabling", "unpreparing", "prepared", "enabled"));

    // The panel's driver leaves while both the test and the follower still hold it.
    host::unbind(board.device_at("dpi_panel"));
    // Succeeds on a panel whose driver is gone but records nothing. Removing the follower adds
    // nothing either, as the unbind already took it down, before the power went off.
    EXPECT_OK(drm_panel_atomic_prepare(panel.get()));
    drm_panel_remove_follower(follower);
    EXPECT_THAT(take_events(), ElementsAre("disabling", "unpreparing", "dpi_power off"));
}

TEST(Panel, WhenOneLeavesALitOutputTheClientLightsTheOther)
{
    TestBoard board{"imx93-panels"};
    bring_up_display(board);
    host::unbind(board.device_at("panel"));
    EXPECT_FALSE(board.model<sim::Regulator>("panel_vdd").on());
    // The mode of the panel that is left, reached without any call from the test.
    EXPECT_EQ(board.model<sim::Lcdif>("lcdif").mode(), mode_800x480);
}

} // namespace
} // namespace vestrel::test
