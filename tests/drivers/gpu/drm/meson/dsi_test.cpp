// The G12A's DSI output: ENCL and its gamma, the glue's clocks and PHY, and what a panel may ask for.
#include "platform/include/mipi_dsi.h"
#include "sim/hardware/amlogic/dsi_host.h"
#include "sim/hardware/display/hx8279.h"
#include "sim/hardware/display/phy.h"
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Each test gets a fresh board with nothing bound yet, so it can still jam a port or inject a
// fault before rig.display(), bring_up() or set_mode() starts the drivers.
struct Dsi : testing::Test {
    sim::AmlogicDsi& dsi() { return rig.model<sim::AmlogicDsi>("dsi"); }
    sim::Clock& clock(const char* label) { return rig.model<sim::Clock>(label); }
    Result<> set_mode(const drm_display_mode& mode) { return rig.set_mode(mode, ConnectorType::dsi); }

    Rig rig{"g12a-dsi"};
};

TEST_F(Dsi, DrivesThePanelInItsOwnMode)
{
    rig.display();
    EXPECT_THAT(rig.model<sim::Hx8279>("panel").writes(), SizeIs(81));
    // This rate and the next belong together: 156.458 MHz at 24 bits over 4 lanes is 938.7 Mbit/s
    // for each lane, which comes to 939.
    EXPECT_EQ(clock("dsi_px").rate(), 156'458'000u);
    EXPECT_EQ(dsi().lane_mbps(), 939u);
    EXPECT_THAT(dsi().switching_times(), ElementsAre(3, 50, 135, 37));
    EXPECT_THAT(dsi().registers.writes_to(0x3c0), ElementsAre(0xf, 0));
    // Its mode has no positive syncs, so both pulses have their edges exchanged.
    EXPECT_TRUE(
        holds(rig.io(), {{0x5040, 24}, {0x5044, 0}, {0x50a4, 2}, {0x50a8, 0}, {0x5158, 24}, {0x5170, 2}}));

    // 256 entries, 0, 4 and so on up to 1020: a straight line, so that the gamma changes no
    // colour.
    std::vector<u32> ramp;
    for (u32 level = 0; level < 1024; level += 4)
        ramp.push_back(level);
    EXPECT_THAT(rig.vpu().gamma_tables(), Each(ramp));
    // Two address writes for each of the three tables, which bits 0x400, 0x200 and 0x100 tell
    // apart.
    EXPECT_THAT(rig.io().writes_to(0x5008), ElementsAre(0xc00, 0xc23, 0xa00, 0xa23, 0x900, 0x923));
    EXPECT_EQ(rig.io()[0x5000] & 1, 1u);
}

TEST_F(Dsi, Sends1080pOnFourLanes)
{
    ASSERT_OK(set_mode(mode_1080p60));
    EXPECT_EQ(clock("dsi_bit").rate(), 891'000'000u);
    EXPECT_EQ(rig.model<sim::Phy>("dphy").options().mipi_dphy.hs_clk_rate, 891'000'000u);
    EXPECT_THAT((std::array{dsi().lanes(), dsi().lane_mbps(), dsi().escape_mhz()}), ElementsAre(4, 891, 4));
    EXPECT_THAT(dsi().switching_times(), ElementsAre(9, 15, 38, 23));
    EXPECT_EQ(dsi().registers[0x3c8], 0x512400u);
    EXPECT_EQ(rig.vpu().vsync_hz(), 60);

    // Positions count from the start of sync: 2200 - 2008 = 192 is the first pixel and 192 + 1920
    // - 1 = 2111 the last. Likewise 1125 - 1084 = 41 is the first line and 41 + 1080 - 1 = 1120
    // the last.
    EXPECT_TRUE(holds(rig.io(), {{0x72c8, 192},
                                 {0x72c4, 2111},
                                 {0x72d0, 41},
                                 {0x72cc, 1120},
                                 {0x72d8, 44},
                                 {0x72e8, 5},
                                 {0x729c, 0x8000},
                                 {0x72a0, 0x418},
                                 {0x7308, 0x1000},
                                 {0x731c, 3},
                                 {0x7260, 0},
                                 {0x5018, 0x400},
                                 {0x5020, 0x400},
                                 {0x5044, 44},
                                 {0x504c, 1124},
                                 {0x50a8, 5},
                                 {0x5160, 1124},
                                 {0x5104, 0x30}}));
    // These windows end one past the last pixel, at 2112, but on the last line itself, 1120.
    for (const u32 window : {0x5060, 0x50bc, 0x5144})
        EXPECT_TRUE(
            holds(rig.io(), {{window, 192}, {window + 4, 2112}, {window + 8, 41}, {window + 12, 1120}}));
}

TEST_F(Dsi, GivesTheYuvMatrixBackToHdmi)
{
    rig.display();
    EXPECT_EQ(rig.io()[0xf5b4], 0u);
    rig.television().set_plugged(true);
    // Leaves time for the plug to be noticed and for the picture to move from the panel to HDMI.
    host::sleep_for(2s);
    EXPECT_EQ(rig.vpu().running_encoder(), Encoder::encp);
    EXPECT_TRUE(holds(rig.io(), {{0xf5b4, 1}, {0x7280, 0}}));
    EXPECT_FALSE(rig.model<sim::Phy>("dphy").on());
}

TEST_F(Dsi, WritesTheGammaTablesEvenIfThePortNeverGetsReady)
{
    host::allow_log("meson_encl_set_gamma_table: GAMMA");
    // Done before rig.display(), because bringing the panel up is what loads the tables.
    rig.vpu().jam_gamma_port();
    rig.display();
    // Six stands for the two address writes of each of three tables. The data port is reported
    // once although it is written 3 * 256 times: a timeout must not cut the loading short.
    EXPECT_EQ(host::times_logged("GAMMA ADR_RDY timeout"), 6u);
    EXPECT_EQ(host::times_logged("GAMMA WR_RDY timeout"), 1u);
    EXPECT_THAT(rig.io().writes_to(0x5004), SizeIs(3 * 256));
}

TEST_F(Dsi, TakesOnlyRgb888AndRgb666)
{
    rig.display();
    auto& panel = static_cast<mipi_dsi_device&>(rig.device_at("panel"));
    mipi_dsi_host& dsi_host = *panel.host;
    mipi_dsi_device stranger{};
    EXPECT_EQ(dsi_host.ops->detach(dsi_host, stranger).error(), Error::einval);

    // The display goes before the panel is detached, and the new format shows after the next bind,
    // when 0x3c8 holds 0x422400 instead of 0x512400.
    host::unbind(rig.device_at("vpu"));
    ASSERT_OK(dsi_host.ops->detach(dsi_host, panel));
    host::expect_log("invalid pixel format 3");
    panel.format = DsiPixelFormat::rgb565;
    EXPECT_EQ(dsi_host.ops->attach(dsi_host, panel).error(), Error::einval);
    panel.format = DsiPixelFormat::rgb666;
    // A refused attach must leave the host free, or this one could not succeed straight after it.
    ASSERT_OK(dsi_host.ops->attach(dsi_host, panel));
    ASSERT_OK(host::bind(rig.device_at("vpu")));
    EXPECT_EQ(dsi().registers[0x3c8], 0x422400u);
}

TEST_F(Dsi, DefersWhileTheBitClockDoesNotStart)
{
    // So many repeats that the fault outlasts the retries made while the board comes up;
    // clear_faults() ends it.
    host::inject({.call = "clk_enable", .subject = "dsi_bit", .error = Error::eio, .times = 1000});
    ASSERT_OK(rig.bring_up());
    EXPECT_EQ(host::probe_result(rig.device_at("dsi")), Error::eprobe_defer);
    EXPECT_THAT(host::Display::all(), IsEmpty());

    host::clear_faults();
    host::retry_deferred_probes();
    EXPECT_TRUE(dsi().sends_video());
}

TEST_F(Dsi, RecoversFromEachFailureToStartTheLink)
{
    const std::pair<host::Fault, const char*> cases[] = {
        {{"clk_set_rate", "dsi_bit"}, "Failed to set DSI Bit clock rate 891000000"},
        {{"clk_rate_exclusive_get"}, "Failed to set the exclusivity on the bit clock rate"},
        {{"clk_set_rate", "dsi_px"}, "Failed to set DSI Pixel clock rate 148500000"},
        {{"clk_enable", "dsi_px"}, "Failed to enable DSI Pixel clock"},
        {{"phy_power_on"}, "Failed to power on PHY"},
    };
    // The panel and the commit have their own say about a dead link.
    host::allow_log("");
    rig.display();
    for (const auto& [fault, message] : cases) {
        host::inject(fault);
        // The result is left open: what counts is the message, and that the next mode set works.
        std::ignore = set_mode(mode_1080p60);
        EXPECT_EQ(host::times_logged(message), 1u) << message;
        // A different mode makes the link stop and start again, now without the fault. It also
        // means that 1080p is a real change in the next round.
        ASSERT_OK(set_mode(mode_800x480));
        EXPECT_TRUE(dsi().sends_video());
        EXPECT_TRUE(clock("dsi_px").on());
    }
}

} // namespace
} // namespace vestrel::test
