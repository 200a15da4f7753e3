// Every board through the scenarios that all display stacks have to pass.
#include "sim/hardware/allwinner/dsi_host.h"
#include "sim/hardware/allwinner/hdmi.h"
#include "sim/hardware/allwinner/hdmi_phy.h"
#include "sim/hardware/allwinner/tv_encoder.h"
#include "sim/hardware/display/hx8279.h"
#include "sim/hardware/display/phy.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

using Signal = sim::AllwinnerTimingController::Signal;

// Describes each simulated board as a DisplayBoard and hands it to DISPLAY_BOARD_TESTS. A
// description carries one check for the lit state and one for the dark state, and both read the
// hardware models, not the drivers. The lit checks build on one another: expect_scan_out compares
// the timing controller and the mixer, then expect_panel_lit adds the backlight and
// expect_hdmi_lit adds the transmitter and its clock. Timing controllers and mixers are looked up
// by name with the pipeline's digit at the end, as in tcon1 and mixer1.
constexpr Signal signal_800x480{33'000'000, 800, 480, 928, 2 * 525};
// The last field counts half lines, so that an interlaced total stays whole: 2 * 1125 here, but
// 525 for the 262.5 lines of a composite field. 148500000 / (2200 * 1125) gives 60 frames a
// second.
constexpr Signal signal_1080p{148'500'000, 1920, 1080, 2200, 2 * 1125};

/// One plane that fills the screen has reached the timing controller, which sends this.
void expect_scan_out(sim::Board& board, const Signal& signal, u32 lines, const std::string& pipeline = "0")
{
    EXPECT_EQ(board.model<sim::AllwinnerTimingController>("tcon" + pipeline).signal(), signal);
    // Exactly one layer may be there, at the origin, so a leftover second plane fails too. The
    // height is passed apart from the signal because an interlaced signal counts the lines of one
    // field: 240, under a plane of 480.
    EXPECT_THAT(board.model<sim::AllwinnerMixer>("mixer" + pipeline).picture(),
                ElementsAre(testing::FieldsAre(0, 0, signal.width, lines, testing::Ne(0U))));
}

void expect_panel_lit(sim::Board& board, const Signal& signal)
{
    expect_scan_out(board, signal, signal.height);
    EXPECT_TRUE(board.model<sim::Backlight>("backlight").on());
}

void expect_hdmi_lit(sim::Board& board, const Signal& signal, const std::string& pipeline = "0")
{
    expect_scan_out(board, signal, signal.height, pipeline);
    const u32 khz = signal.clock_hz / 1000;
    EXPECT_EQ(board.model<sim::AllwinnerHdmi>("hdmi").video(),
              (sim::AllwinnerHdmi::Video{signal.width, signal.height, khz, MEDIA_BUS_FMT_RGB888_1X24,
                                         MEDIA_BUS_FMT_RGB888_1X24}));
    // The TMDS clock has to run at the full rate in Hz, while the transmitter reports its video in
    // kHz: 148500000 and 148500 for 1080p.
    EXPECT_EQ(board.model<sim::Clock>("hdmi_tmds").rate(), signal.clock_hz);
}

void expect_dark(sim::Board& board)
{
    EXPECT_EQ(board.model<sim::AllwinnerTimingController>("tcon0").signal(), Signal{});
}

DisplayBoard rgb()
{
    return {"allwinner-rgb",
            {{"engine"}, {"mixer0"}, {"tcon0", "panel"}},
            [](sim::Board& board) { expect_panel_lit(board, signal_800x480); },
            expect_dark};
}

DisplayBoard lvds()
{
    return {"allwinner-lvds",
            {{"tcon0"}},
            [](sim::Board& board) { expect_panel_lit(board, {71'000'000, 1280, 800, 1440, 2 * 823}); },
            expect_dark};
}

DisplayBoard a83t()
{
    // Both pipelines run at once here: the panel on tcon0 and mixer0, and HDMI on tcon1 and
    // mixer1.
    const auto lit = [](sim::Board& board) {
        expect_panel_lit(board, signal_800x480);
        expect_hdmi_lit(board, signal_1080p, "1");
        EXPECT_TRUE(board.model<sim::AllwinnerHdmi>("hdmi").phy_transmits());
    };
    return {"allwinner-a83t", {{"mixer1"}, {"tcon0", "bridge"}, {"hdmi"}}, lit, expect_dark};
}

DisplayBoard r40()
{
    const auto lit = [](sim::Board& board) {
        expect_hdmi_lit(board, signal_1080p);
        EXPECT_EQ(board.model<sim::AllwinnerHdmiPhy>("hdmi_phy").pixel_rate(), signal_1080p.clock_hz);
    };
    return {
        "allwinner-r40-hdmi", {{"top"}, {"hdmi", "hdmi_phy"}, {"hdmi_phy"}, {"engine"}}, lit, expect_dark};
}

DisplayBoard h6()
{
    const auto lit = [](sim::Board& board) {
        expect_hdmi_lit(board, {594'000'000, 3840, 2160, 4400, 2 * 2250});
        // 594 MHz is above the 340 MHz past which HDMI 2.0 sends the TMDS clock at a fortieth of
        // the bit rate, so the sink has to have been told.
        EXPECT_TRUE(board.model<sim::HdmiSink>("sink").high_tmds_clock_ratio());
    };
    return {"allwinner-h6-hdmi", {{"hdmi"}}, lit, expect_dark};
}

DisplayBoard dsi()
{
    const auto lit = [](sim::Board& board) {
        EXPECT_EQ(board.model<sim::AllwinnerMixer>("mixer0").picture().size(), 1U);
        EXPECT_TRUE(board.model<sim::AllwinnerDsi>("dsi").streaming());
        EXPECT_TRUE(board.model<sim::Hx8279>("panel").showing());
    };
    // Dark is judged at the panel here, at the far end of the link, and not at the timing
    // controller.
    const auto asleep = [](sim::Board& board) { EXPECT_FALSE(board.model<sim::Hx8279>("panel").running()); };
    return {"allwinner-dsi", {{"dsi"}, {"panel"}, {"mixer0"}}, lit, asleep};
}

DisplayBoard composite()
{
    const auto lit = [](sim::Board& board) {
        // 13500000 / (858 * 262.5) gives 59.94 fields a second.
        expect_scan_out(board, {13'500'000, 720, 240, 858, 525}, 480);
        EXPECT_TRUE(board.model<sim::AllwinnerTvEncoder>("tv").enabled());
    };
    const auto asleep = [](sim::Board& board) {
        EXPECT_FALSE(board.model<sim::AllwinnerTvEncoder>("tv").enabled());
    };
    return {"allwinner-composite", {{"tv"}, {"drc"}}, lit, asleep};
}

DISPLAY_BOARD_TESTS(RgbBoard, rgb());
DISPLAY_BOARD_TESTS(LvdsBoard, lvds());
DISPLAY_BOARD_TESTS(A83tBoard, a83t());
DISPLAY_BOARD_TESTS(R40Board, r40());
DISPLAY_BOARD_TESTS(H6Board, h6());
DISPLAY_BOARD_TESTS(DsiBoard, dsi());
DISPLAY_BOARD_TESTS(CompositeBoard, composite());

} // namespace
} // namespace vestrel::test
