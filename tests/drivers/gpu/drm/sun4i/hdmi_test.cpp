// awhdmi: the glue, the three kinds of PHY, and the PHY clock.
#include "sim/hardware/allwinner/hdmi.h"

#include "drivers/gpu/drm/sun4i/awhdmi/phy.h"
#include "sim/hardware/allwinner/hdmi_phy.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

// Exercises the HDMI glue and its three kinds of PHY by setting modes of different pixel clocks
// and reading back what reached the models. mode_at keeps the geometry of 1080p60 and changes only
// the clock, in kHz, and the sync flags, so a difference between two cases comes from those alone.
// set_hdmi_mode then applies such a mode to the HDMI connector of the lit display. The glue's
// tests cover the clock limit, hot-plug and a failed bind; those of the PHYs cover power-up,
// tuning tables, the choice of a PLL, and power-down.
drm_display_mode mode_at(int khz, u32 flags = positive_syncs)
{
    drm_display_mode mode = mode_1080p60;
    mode.clock = khz;
    mode.flags = flags;
    return mode;
}

Result<> set_hdmi_mode(const drm_display_mode& mode)
{
    // The connector is looked up by its type because the A83T board has a panel connector as well.
    return first_display().set_mode(first_display().connector(ConnectorType::hdmi_a), mode);
}

TEST(HdmiGlue, EachChipHasItsLimitAndInfoframes)
{
    for (const auto& [board, limit] : {std::pair{"r40-hdmi", 297'000}, {"h6-hdmi", 594'000}}) {
        Rig rig{board};
        const host::Display display = rig.light();
        // The limit itself is allowed, and one kHz more is not. Only the chip that reaches 594 MHz
        // offers HDR metadata.
        EXPECT_EQ(display.validate(display.connector(), mode_at(limit)), MODE_OK);
        EXPECT_EQ(display.validate(display.connector(), mode_at(limit + 1)), MODE_CLOCK_HIGH);
        EXPECT_EQ(display.connector().has_hdr_output_metadata_property, limit == 594'000);
    }
}

TEST(HdmiGlue, FollowsTheCable)
{
    Rig rig{"r40-hdmi"};
    // Set before the display is lit, so that the first pass of the loop begins without a cable.
    host::node("sink").set_cells("vestrel,unplugged", {});
    rig.light();
    const sim::AllwinnerHdmi& hdmi = rig.model<sim::AllwinnerHdmi>("hdmi");
    for (const bool plugged : {true, false, true}) {
        // Each pass starts in the opposite state, which proves that the change below comes from
        // the cable and was not there already.
        EXPECT_NE(hdmi.video().has_value(), plugged);
        rig.model<sim::HdmiSink>("sink").set_plugged(plugged);
        host::sleep_for(1s);
        EXPECT_EQ(hdmi.video().has_value(), plugged);
    }
}

TEST(HdmiGlue, PowersThePhyDownWhenTheLibraryFailsAndCanThenBindAgain)
{
    Rig rig{"r40-hdmi"};
    rig.light();
    host::unbind(rig.device_at("engine"));
    // Throws away the events of the first bind and the unbind, so that the list below is that of
    // the failed bind alone.
    sim::take_events();

    // The transmitter library adds an I2C adapter, after the glue and the PHY have been powered.
    // Everything that came on before that point has to go off again, the PHY's share before the
    // glue's.
    host::inject({.call = "i2c_add_adapter"});
    EXPECT_FALSE(host::bind(rig.device_at("engine")));
    EXPECT_THAT(take_events_of({"hdmi_", "phy_", "pll_"}),
                ElementsAre("hdmi_hvcc on", "hdmi_reset deasserted", "hdmi_tmds on", "phy_reset deasserted",
                            "phy_bus on", "phy_mod on", "pll_video0 on", "phy_mod off", "phy_bus off",
                            "pll_video0 off", "phy_reset asserted", "hdmi_tmds off", "hdmi_reset asserted",
                            "hdmi_hvcc off"));

    ASSERT_OK(host::bind(rig.device_at("engine")));
    EXPECT_EQ(rig.model<sim::AllwinnerHdmiPhy>("hdmi_phy").pixel_rate(), 148'500'000U);
}

TEST(H3Phy, PowersUpStageByStageEvenIfTheCalibrationNeverEnds)
{
    for (const bool ends : {true, false}) {
        Rig rig{"r40-hdmi"};
        // Without a sink no mode is set, so the log holds the power-up and nothing of the tuning.
        host::node("sink").set_cells("vestrel,unplugged", {});
        sim::AllwinnerHdmiPhy& phy = rig.model<sim::AllwinnerHdmiPhy>("hdmi_phy");
        phy.calibration_ends = ends;
        rig.light();

        // Each stage keeps the bits of the one before and adds its own; the final word alone would
        // not show the steps.
        EXPECT_THAT(phy.registers.writes_to(0x20), ElementsAre(0, 0x1, 0x10001, 0x10003, 0x10007, 0x1000f,
                                                               0x9000f, 0xd000f, 0xd007f, 0xd0fff));
        EXPECT_TRUE(holds(phy.registers, {{0x28, 5}}));
        const auto& accesses = phy.registers.accesses();
        const auto taken = accesses.back().when.time - accesses.front().when.time;
        // The delays between the stages come to at least 160 us. A calibration that never ends
        // adds a wait of 2 ms, after which the power-up goes on and leaves the same words.
        EXPECT_GE(taken, ends ? 160us : 2160us);
        EXPECT_LT(taken, ends ? 400us : 2600us);
    }
}

TEST(H3Phy, IsTunedByThePixelClock)
{
    struct Case {
        int khz;
        u32 lock;
        std::vector<sim::Write> words;
    };
    // The pixel clocks lie in different bands, and 74250 and 74251 are on either side of an edge.
    // The lock value comes back in the low six bits of 0x2c. At 74251 kHz it is unchanged, 0x21;
    // at 297000 it is 2 higher, 0x23; and at 148501 the 62 stops at 63 and does not overflow the
    // field.
    const Case cases[] = {
        {27000,
         0x21,
         {{0x20, 0x11ffff7f},
          {0x24, 0x8062300b},
          {0x28, 0x0f80c285},
          {0x2c, 0xfbdc5fe1},
          {0x30, 0x8008430a}}},
        {74250,
         62,
         {{0x20, 0x11ffff7f},
          {0x24, 0x8062300b},
          {0x28, 0x0f814385},
          {0x2c, 0xfbdc5ffe},
          {0x30, 0x80084343}}},
        {74251,
         0x21,
         {{0x20, 0x01ffff7f},
          {0x24, 0x8063a800},
          {0x28, 0x0f81c485},
          {0x2c, 0xfbdc5fe1},
          {0x30, 0x80084383}}},
        {297000,
         0x21,
         {{0x20, 0x01ffff7f},
          {0x24, 0x8063b000},
          {0x28, 0x0f8246b5},
          {0x2c, 0xf3dc5fe3},
          {0x30, 0x800863c0}}},
        {148501, 62, {{0x2c, 0xf3dc5fff}, {0x30, 0x800863c1}, {0x34, 1}}},
    };
    Rig rig{"r40-hdmi"};
    make_compatible("hdmi_phy", "sun50i-a64-hdmi-phy");
    const host::Display display = rig.light();
    sim::AllwinnerHdmiPhy& phy = rig.model<sim::AllwinnerHdmiPhy>("hdmi_phy");
    for (const Case& one : cases) {
        SCOPED_TRACE(one.khz);
        // Has to be in place before the mode is set, because the PHY is tuned from it during the
        // commit.
        phy.lock_value = one.lock;
        ASSERT_OK(set_hdmi_mode(mode_at(one.khz, DRM_MODE_FLAG_NHSYNC)));
        EXPECT_TRUE(holds(phy.registers, one.words));
        // The modes ask for a negative horizontal sync alone, which is bit 8. The A83T test below
        // asks for the vertical one and finds bit 9.
        EXPECT_TRUE(holds(phy.registers, {{0x00, 0x100}}));
    }

    ASSERT_OK(display.turn_off(display.crtc()));
    EXPECT_TRUE(holds(phy.registers, {{0x20, 7}, {0x2c, 0}}));
}

TEST(H3Phy, TakesItsClockFromWhicheverPllComesCloser)
{
    Rig rig{"r40-hdmi"};
    rig.light();
    const sim::AllwinnerHdmiPhy& phy = rig.model<sim::AllwinnerHdmiPhy>("hdmi_phy");
    // The driver's own handle to the clock that it provides, so that the divider is also checked
    // in the direction from registers to rate.
    clk* phy_clock =
        dev_get_drvdata<kernel::sun4i::sun8i_hdmi_phy>(rig.device_at("hdmi_phy"))->power.phy_clock.get();
    // The first PLL is fixed at 297 MHz, and the second goes in steps of 3 MHz.
    const std::pair<int, u64> cases[] = {
        {65'000, 65'000'000}, {108'000, 108'000'000}, {74'250, 74'250'000}, {65'001, 65'000'000}};
    for (const auto& [khz, hz] : cases) {
        ASSERT_OK(set_hdmi_mode(mode_at(khz)));
        EXPECT_EQ(phy.pixel_rate(), hz);
        EXPECT_EQ(clk_get_rate(phy_clock), hz) << "as the clock reads it back";
        EXPECT_EQ(rig.clock("pll_video0").on(), khz == 74'250);
    }

    ASSERT_OK(host::system_suspend());
    ASSERT_OK(host::system_resume());
    // The rate of the last case has to return after the registers were lost in suspend.
    EXPECT_EQ(phy.pixel_rate(), 65'000'000U);
}

TEST(A83tPhy, IsTunedOverTheTransmittersI2c)
{
    using Registers = std::map<u8, u16>;
    const std::pair<int, Registers> cases[] = {
        {27'000,
         {{0x06, 0x01e0}, {0x15, 0x0000}, {0x10, 0x08da}, {0x19, 0x0007}, {0x0e, 0x0318}, {0x09, 0x8009}}},
        {74'250,
         {{0x06, 0x0540}, {0x15, 0x0005}, {0x10, 0x0000}, {0x19, 0x0007}, {0x0e, 0x02b5}, {0x09, 0x8009}}},
        {148'500,
         {{0x06, 0x04a0}, {0x15, 0x000a}, {0x10, 0x0000}, {0x19, 0x0002}, {0x0e, 0x0021}, {0x09, 0x8029}}},
        {148'501,
         {{0x06, 0x0000}, {0x15, 0x000f}, {0x10, 0x0000}, {0x19, 0x0002}, {0x0e, 0x0000}, {0x09, 0x802b}}},
    };
    Rig rig{"a83t"};
    const host::Display display = rig.light();
    const sim::AllwinnerHdmi& hdmi = rig.model<sim::AllwinnerHdmi>("hdmi");
    const sim::RegisterBlock& phy = rig.model<sim::AllwinnerHdmiPhy>("hdmi_phy").registers;
    // Taken by value, because the registers that are zero at every rate are added to the copy. The
    // maps are compared whole, so a write to an unexpected register fails too.
    for (auto [khz, expected] : cases) {
        ASSERT_OK(set_hdmi_mode(mode_at(khz, DRM_MODE_FLAG_NVSYNC)));
        expected.insert({{0x1e, 0}, {0x13, 0}, {0x17, 0}});
        EXPECT_EQ(hdmi.phy_registers(), expected);
        EXPECT_TRUE(holds(phy, {{0x00, 0x00690201}, {0x04, 0x80000000}}));
    }

    // HDMI is on the second pipeline of this board; the first drives the panel.
    ASSERT_OK(display.turn_off(display.crtc(1)));
    EXPECT_FALSE(hdmi.phy_transmits());
    EXPECT_TRUE(holds(phy, {{0x04, 0}}));
}

TEST(H6Phy, IsLeftToTheLibraryWithItsTables)
{
    using Registers = std::map<u8, u16>;
    Rig rig{"h6-hdmi"};
    rig.light();
    const sim::AllwinnerHdmi& hdmi = rig.model<sim::AllwinnerHdmi>("hdmi");
    // The glue's own part is just these two writes; the tuning below goes through the
    // transmitter's PHY registers.
    EXPECT_THAT(rig.model<sim::AllwinnerHdmiPhy>("hdmi_phy").registers.writes_to(0x04),
                ElementsAre(0x80000000, 0x80c00000));
    EXPECT_EQ(hdmi.phy_registers(),
              (Registers{{1, 0x1a7c}, {2, 3}, {3, 0x10}, {4, 0x8029}, {5, 0}, {6, 0x008a}}));

    // From 594 MHz down to 74.25 MHz: the table's words have to be replaced, and the scrambling
    // that HDMI 2.0 requires above 340 MHz has to be off.
    ASSERT_OK(set_hdmi_mode(mode_at(74'250)));
    EXPECT_EQ(hdmi.phy_registers(),
              (Registers{{1, 0x0072}, {2, 1}, {3, 0x13}, {4, 0x8009}, {5, 6}, {6, 0x022d}}));
    EXPECT_FALSE(rig.model<sim::HdmiSink>("sink").scrambling());
}

} // namespace
} // namespace vestrel::test
