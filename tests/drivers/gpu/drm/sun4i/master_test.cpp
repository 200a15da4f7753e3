// awdisplay: the walk of the graph, and what becomes of the stack when a block cannot be bound.
#include "platform/host/video/video.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

/// The nodes that the first walk matched, without their unit addresses.
std::vector<std::string> matched_nodes()
{
    // The name is what stands between the prefix and the first '@'. In "Adding component /mixer@0"
    // the '@' is at 23 and the prefix is 18 long, which leaves 5 characters. Without an '@' the
    // count becomes huge and substr() takes the rest of the line.
    const std::string prefix = "Adding component /";
    std::vector<std::string> names;
    for (const host::LogLine& line : host::log_lines()) {
        if (line.text.starts_with(prefix))
            names.push_back(line.text.substr(prefix.size(), line.text.find('@') - prefix.size()));
    }
    return names;
}

// Reads the log once the module is loaded, and relies on the log starting empty with each Rig:
// QueuesSixteenNodes expects four names in its first pass and none in its second.
std::vector<std::string> walk(Rig& rig)
{
    rig.power_on();
    must(host::load_module("awdisplay"));
    return matched_nodes();
}

// Order and repetition both count here. The controllers come before hdmi, and a node that is
// reached along several paths is listed again for each. The connector must not be in the list.
TEST(Master, WalksBreadthFirstOncePerPathAndStopsAtTheConnector)
{
    Rig rig{"r40-hdmi"};
    // Disabled before walk() loads the driver, so that a single mixer heads the list.
    host::node("mixer1").set_string("status", "disabled");
    const char* tcon = "lcd-controller";
    EXPECT_THAT(walk(rig), ElementsAre("mixer", "tcon-top", tcon, tcon, tcon, tcon, "hdmi"));
}

// The list has no entry for drc, yet what lies behind it is found and one CRTC comes up, so the
// walk must pass through such a node without matching it.
TEST(Master, WalksThroughBlocksThatHaveNoDriver)
{
    for (const char* chip : {"sun8i-a33-display-frontend", "sun9i-a80-deu"}) {
        Rig rig{"composite"};
        make_compatible("drc", chip);
        // The frontend is disabled as well, and the walk has to go on through it all the same.
        if (std::string_view{chip}.ends_with("frontend"))
            host::node("drc").set_string("status", "disabled");
        EXPECT_THAT(walk(rig), ElementsAre("mixer", "lcd-controller", "tv-encoder"));
        EXPECT_EQ(rig.light().active_crtcs().size(), 1U);
    }
}

TEST(Master, QueuesSixteenNodes)
{
    // The mixer is entry 16 in the first pass and entry 17 in the second. The connectors ahead of
    // it take up places without being matched, so the first pass finds the four nodes of the
    // pipeline and the second finds nothing.
    for (const size_t before_the_mixer : {15, 16}) {
        Rig rig{"h6-hdmi"};
        std::vector<u32> heads(before_the_mixer, phandle_of("hdmi_connector"));
        heads.push_back(phandle_of("mixer0"));
        host::node("engine").set_cells("allwinner,pipelines", heads);
        EXPECT_EQ(walk(rig).size(), before_the_mixer == 15 ? 4U : 0U);
    }
}

TEST(Master, EndsTheWalkOfACircle)
{
    Rig rig{"composite"};
    // The output of drc now leads back into its own input. The walk has to come to an end, and it
    // cannot have reached the controller, since this was the way to it.
    host::node("drc_out").set_cells("remote-endpoint", {phandle_of("drc_in")});
    EXPECT_THAT(walk(rig), testing::Not(testing::Contains("lcd-controller")));
}

TEST(Master, SleepsShutsDownAndGoesWithoutADisplay)
{
    // Neither pass gets a display: one has no pipelines to follow, the other loads awdisplay
    // without asking for the drivers of the blocks. The engine must probe all the same.
    for (const bool has_pipelines : {false, true}) {
        Rig rig{"rgb"};
        if (!has_pipelines)
            host::node("engine").remove("allwinner,pipelines");
        walk(rig);
        EXPECT_EQ(host::probe_result(rig.device_at("engine")), Error::none);
        EXPECT_TRUE(host::Display::all().empty());

        EXPECT_OK(host::system_suspend());
        EXPECT_OK(host::system_resume());
        // Bound again before the shutdown, so that the shutdown also meets a bound engine without
        // a display.
        host::unbind(rig.device_at("engine"));
        EXPECT_OK(host::bind(rig.device_at("engine")));
        host::system_shutdown();
    }
}

TEST(Master, TakesOverFromTheFirmwareUnlessToldNotTo)
{
    {
        // The inner scope ends this Rig before the next is built; the host functions take no rig
        // and work on shared state.
        Rig rig{"rgb"};
        host::allow_only_firmware_video_drivers();
        EXPECT_EQ(host::load_module("awdisplay").error(), Error::enodev);
    }
    Rig rig{"a83t"};
    const drm_device& drm = rig.light().drm();
    EXPECT_FALSE(host::firmware_framebuffer_present());
    // Compared by address, since the DMA device has to be the mixer itself and not the engine.
    EXPECT_EQ(&drm_dev_dma_dev(drm), &rig.device_at("mixer0"));
}

TEST(Master, GivesDumbBuffersEvenPitchesAndFramebuffersALimit)
{
    Rig rig{"rgb"};
    const host::Display display = rig.light();
    // Gives 0 for a refused request, which cannot be mistaken for one of the pitches expected
    // below.
    const auto pitch_of = [&](u32 width, u32 bpp) {
        drm_mode_create_dumb request{width, 1, bpp};
        return display.drm().driver->dumb_create(display.drm(), request) ? request.pitch : 0;
    };
    // One byte is rounded up to 2, and 3 * 24 / 8 = 9 bytes to 10.
    EXPECT_EQ(pitch_of(1, 8), 2U);
    EXPECT_EQ(pitch_of(3, 24), 10U);
    // 0x40000001 pixels of 4 bytes make 0x100000004. Cut to 32 bits that would pass as a pitch of
    // 4, so the request has to fail.
    EXPECT_EQ(pitch_of(0x4000'0001, 32), 0U);

    // 8192 is still allowed in both directions. The two refusals keep the other side at 1, so that
    // each tests one limit.
    EXPECT_OK(display.framebuffer({.width = 8192, .height = 8192, .address = 0x4000'0000}));
    EXPECT_EQ(display.framebuffer({8193, 1}).error(), Error::einval);
    EXPECT_EQ(display.framebuffer({1, 8193}).error(), Error::einval);
}

// One way to damage a board, the error that the engine's probe must then return, and the messages
// logged besides the common one about binding. The damage is a stored call because the table is
// built before there is a Rig to act on.
struct BrokenBoard {
    const char* board;
    std::function<void()> damage;
    Error error;
    std::vector<std::string> messages;
};

auto without(const char* label, const char* property)
{
    // Looks the node up when called, not when the row is made. The pointers are captured, not the
    // text, so the arguments should be string literals.
    return [=] { host::node(label).remove(property); };
}

auto without(const char* label, const char* property, const char* name)
{
    return [=] { drop_name(label, property, name); };
}

auto failing(const char* call, const char* subject, Error error)
{
    // Armed when the row runs. A count of 100 lets the fault outlast repeated calls instead of
    // hitting the first alone.
    return [=] { host::inject({.call = call, .subject = subject, .error = error, .times = 100}); };
}

std::vector<BrokenBoard> broken_boards()
{
    using enum Error;
    const std::string no_engine = "Couldn't find matching engine", no_reset = "Couldn't get our reset line";
    const std::string no_clocks = "Couldn't init our TCON clocks", no_lvds = "LVDS output disabled";
    const std::string old_tree = "Missing LVDS properties, Please upgrade your DT";
    // The input of drc leads back to its own output, so a search from the controller towards the
    // mixer goes round in a circle and must give up without an engine.
    const auto circle = [] { host::node("drc_in").set_cells("remote-endpoint", {phandle_of("drc_out")}); };
    return {
        {"rgb", without("mixer0", "resets"), enoent, {no_reset}},
        {"rgb", without("mixer0", "clock-names", "mod"), enoent, {"Couldn't get the mixer module clock"}},
        {"lvds", without("mixer0", "reg-names", "display"), einval, {"Couldn't create the disp regmap"}},
        {"rgb", without("tcon0_in", "remote-endpoint"), eprobe_defer, {no_engine}},
        {"composite", circle, eprobe_defer, {no_engine}},
        // Neither an engine without a number nor a controller without one may match the other.
        {"a83t", without("mixer1_to_tcon0", "reg"), eprobe_defer, {no_engine}},
        {"a83t", without("mixer1_to_tcon0", "remote-endpoint"), eprobe_defer, {no_engine}},
        {"rgb", without("tcon0", "clock-names", "tcon-ch0"), enoent, {"TCON channel 0 clock", no_clocks}},
        {"rgb", without("tcon0", "clock-output-names"), einval, {"Couldn't create our TCON dot clock"}},
        {"rgb", without("tcon0", "interrupts"), enxio, {"Couldn't init our TCON interrupts"}},
        {"lvds", without("tcon0", "reset-names", "lvds"), einval, {old_tree, no_lvds}},
        {"lvds", without("tcon0", "clock-names", "lvds-alt"), einval, {old_tree, no_lvds}},
        {"lvds", [] { make_compatible("tcon0", "sun8i-v3s-tcon"); }, einval, {}},
        {"a83t", failing("drm_bridge_attach", "", ebusy), ebusy, {}},
        {"r40-hdmi", without("top", "clock-output-names"), einval, {}},
        {"h6-hdmi", without("top_from_tcon0", "remote-endpoint"), eprobe_defer, {}},
        {"h6-hdmi", without("hdmi", "phys"), einval, {"Can't found PHY phandle"}},
        {"r40-hdmi", without("hdmi", "interrupts"), enxio, {}},
        {"composite", without("tv_in", "remote-endpoint"), eprobe_defer, {}},
        {"composite", without("tv", "clocks"), enoent, {"Couldn't get the TV encoder clock"}},
        {"composite",
         failing("clk_set_rate", "drc_mod", einval),
         einval,
         {"Couldn't set the module clock frequency"}},
    };
}

TEST(Master, ReportsABlockThatCannotBeBoundAndLeavesNothingBehind)
{
    // Boards recur in the table, so the row number tells which case failed.
    for (int row = 0; const BrokenBoard& broken : broken_boards()) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        Rig rig{broken.board};
        // Comes after the board is built and before power_on(), so that the drivers meet the
        // damaged board.
        broken.damage();
        host::expect_log("Couldn't bind all pipelines components");
        for (const std::string& message : broken.messages)
            host::expect_log(message);

        // The master comes last, so that the failure is that of its own probe.
        rig.power_on();
        for (const std::string& name : host::matching_modules()) {
            if (name != "awdisplay")
                must(host::load_module(name));
        }
        must(host::load_module("awdisplay"));

        // Whichever block is at fault, the stack has to be taken down again: no display, the mixer
        // in reset and the controller's bus clock off.
        EXPECT_EQ(host::probe_result(rig.device_at("engine")), broken.error);
        EXPECT_TRUE(host::Display::all().empty());
        EXPECT_TRUE(rig.in_reset("mixer0_reset"));
        EXPECT_FALSE(rig.clock("tcon0_bus").on());
    }
}

TEST(Master, WaitsForADeviceWhoseProbeFails)
{
    struct Case {
        // The label names both the node that loses its property and the device whose probe must
        // fail.
        const char *board, *label, *property, *message;
        Error error;
    };
    const Case cases[] = {
        {"dsi", "dsi", "resets", "Couldn't get our reset line", Error::enoent},
        {"dsi", "dsi", "clocks", "Couldn't get the DSI bus clock", Error::enoent},
        {"dsi", "dsi", "phys", "Couldn't get the MIPI D-PHY", Error::enodev},
        {"r40-hdmi", "hdmi_phy", "clocks", "Could not get bus clock", Error::enoent},
        {"r40-hdmi", "hdmi_phy", "resets", "Could not get phy reset control", Error::enoent},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.message);
        Rig rig{one.board};
        host::node(one.label).remove(one.property);
        host::expect_log(one.message);
        // Bringing up the board succeeds: the error stays with the one device, and the display
        // simply does not appear.
        ASSERT_OK(rig.bring_up());
        EXPECT_EQ(host::probe_result(rig.device_at(one.label)), one.error);
        EXPECT_TRUE(host::Display::all().empty());
    }
}

// The board gives the engine a region; one that says neither where nor how large is refused.
TEST(Master, RefusesAMemoryRegionWithoutAPlace)
{
    Rig rig{"rgb"};
    host::node("display_pool").remove("reg");
    host::expect_log("Couldn't claim our memory region");
    // The refusal is no error of bring_up(); it shows in the log and in the missing display.
    ASSERT_OK(rig.bring_up());
    EXPECT_TRUE(host::Display::all().empty());
}

} // namespace
} // namespace vestrel::test
