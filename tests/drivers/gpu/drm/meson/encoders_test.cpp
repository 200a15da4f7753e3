// ENCI, ENCP and the clock tree, judged by the clocks and rates that the models work out from the registers.
#include <cmath>
#include <set>

#include "drivers/gpu/drm/meson/amlvpu/vclk.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

using namespace kernel::meson;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr drm_display_mode mode_1024x768{65000, 1024, 1048, 1184, 1344, 768, 771, 777, 806, negative_syncs};

void expect_clocks(Rig& rig, double pixel_hz)
{
    // One step of the PLL at its slowest. The G12A's steps are finer than its word for 5940/1.001 MHz is
    // exact.
    const double tolerance = std::max(rig.hhi().pll_step_hz() / 2.5e9, 1.1e-6);
    // The PHY runs at ten bits to a pixel clock, so 148.5 MHz needs 1485 MHz.
    EXPECT_NEAR(rig.hhi().phy_hz() / (10 * pixel_hz), 1, tolerance);
    EXPECT_NEAR(rig.hhi().hdmi_pixel_hz() / pixel_hz, 1, tolerance);
}

void expect_raster(Rig& rig, const drm_display_mode& mode)
{
    const sim::RegisterBlock& io = rig.io();
    // ENCP may run at a multiple of the pixel clock, and the horizontal positions below grow with
    // it. On the G12A, 0x9c6c holds 0x18e for 1080i, which means 2, and 0x8e for 1080p, which
    // means 1.
    const u32 repeat = std::lround(rig.hhi().encp_hz() / rig.hhi().hdmi_pixel_hz());
    const u32 fields = mode.interlaced() ? 2 : 1;
    // The distance from one position to another along a line, wrapping at its end; 0x6e5c holds
    // the last count. In 1080p60 on the G12A the picture starts at 150 and sync ends at 150 + 2052
    // = 2202, which is count 2, and 2 + 2200 - 150 gives 2052 back. Adding the line before
    // subtracting keeps the unsigned difference from wrapping below zero.
    const auto clocks = [&](u32 from, u32 to) {
        return (io[to] + io[0x6e5c] + 1 - io[from]) % (io[0x6e5c] + 1);
    };

    EXPECT_EQ(repeat, 1 + (io[0x9c6c] >> 8 & 0xf));
    EXPECT_EQ(io[0x6e5c] + 1, mode.htotal * repeat);
    EXPECT_EQ(io[0x6eb8] + 1, mode.vtotal);
    EXPECT_NEAR(clocks(0x6e90, 0x6e8c), mode.hdisplay * repeat, 1);
    // These lines count within a field, 540 for 1080i, while the total in 0x6eb8 is that of the
    // whole frame.
    EXPECT_EQ(io[0x6ebc] - io[0x6e98] + 1, mode.vdisplay / fields);
    EXPECT_EQ(clocks(0x70e8, 0x70ec), mode.hdisplay * repeat);
    EXPECT_EQ(clocks(0x70e8, 0x70c0), mode.hsync_start * repeat);
    EXPECT_EQ(clocks(0x70e8, 0x70c4), mode.hsync_end * repeat);
    EXPECT_EQ(std::lround(rig.vpu().vsync_hz()), drm_mode_vrefresh(mode));
}

class EveryGeneration : public testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Encoders, EveryGeneration, testing::ValuesIn(generations),
                         [](const auto& info) { return info.param; });

TEST_P(EveryGeneration, RunsEachCeaModeThatItAcceptsAtItsClocksAndTotals)
{
    Rig rig{GetParam()};
    // Changed before rig.display() brings the connector up. With the ordinary EDID, 2160p is
    // refused, as SayWhyAModeIsRefused shows for VIC 95.
    host::node("television").set_string("vestrel,edid", "hdmi-2160p");

    std::set<int> accepted, accepted_slowed;
    for (int vic = 1; vic < 256; ++vic) {
        auto mode = drm_display_mode_from_cea_vic(vic);
        if (!mode)
            continue;
        // Kept apart from the mode, because the loop below overwrites the mode's clock and the
        // second pass has to start from the nominal one.
        const double nominal_hz = mode->clock * 1e3;
        for (const bool slowed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "VIC " << vic << (slowed ? " at 1000/1001" : ""));
            const double pixel_hz = slowed ? nominal_hz / 1.001 : nominal_hz;
            // The mode holds whole kHz: 148500 / 1.001 becomes 148352, though the exact rate is
            // 148351.648. expect_clocks() gets the exact one, and the rounded number would be
            // 2.4e-6 away from it.
            mode->clock = static_cast<int>(std::lround(pixel_hz / 1e3));
            // Drops the modes whose slowed clock no longer belongs to this VIC, such as those at
            // 50 Hz, along with those that the driver refuses.
            if (drm_match_cea_mode(*mode) != vic || rig.display().validate(rig.connector(), *mode) != MODE_OK)
                continue;
            (slowed ? accepted_slowed : accepted).insert(vic);
            ASSERT_OK(rig.set_mode(*mode));
            expect_clocks(rig, pixel_hz);
            expect_raster(rig, *mode);
        }
    }
    // Exact sets, so a mode newly accepted fails the test as much as one newly refused. VICs 2 and
    // 3 run at 59.94 Hz as they are, which is why the slowed set lacks them.
    EXPECT_EQ(accepted, (std::set{2, 3, 4, 5, 16, 17, 18, 19, 20, 31, 32, 33, 34, 93, 94, 95, 96, 97}));
    EXPECT_EQ(accepted_slowed, (std::set{4, 5, 16, 32, 34, 93, 95, 97}));
}

TEST_P(EveryGeneration, SearchesThePllForMonitorModes)
{
    Rig rig{GetParam()};
    host::node("television").set_string("vestrel,edid", "hdmi-2160p");

    // One for each of the four dividers, then one that needs no fraction.
    for (const int khz : {25'600, 65'000, 85'500, 241'500, 108'000}) {
        SCOPED_TRACE(khz);
        drm_display_mode mode = mode_1024x768;
        mode.clock = khz;
        ASSERT_OK(rig.set_mode(mode));
        expect_clocks(rig, khz * 1e3);
        expect_raster(rig, mode);
    }

    ASSERT_OK(rig.set_mode(mode_1024x768));
    // 65 MHz needs 650 MHz at the PHY and, with a divider of 8, 5200 MHz at the PLL. That is 216
    // 2/3 steps of 24 MHz: 0x2aa of 0x400 on GXL and GXM, 0x15555 of 0x20000 on G12A. GXBB takes
    // steps of 48 MHz, so 108 1/3, and 0x555 is a third of 0x1000.
    const std::map<std::string, std::pair<u32, u32>> expected{
        {"gxbb", {108, 0x555}}, {"gxl", {216, 0x2aa}}, {"gxm", {216, 0x2aa}}, {"g12a", {216, 0x15555}}};
    const u32 fraction_mask = GetParam() == "g12a" ? 0x1ffff : 0xfff;
    EXPECT_EQ((std::pair{rig.hhi().registers[0x320] & 0xff, rig.hhi().registers[0x324] & fraction_mask}),
              expected.at(GetParam()));
    // Several of these follow from the mode: 1344 - 1048 = 296 clocks and 806 - 771 = 35 lines
    // from sync to picture, with a sync of 136 clocks and 6 lines.
    EXPECT_TRUE(holds(rig.io(), {{0x6d88, 0x21},
                                 {0x6e34, 0x4040},
                                 {0x6e38, 0x18},
                                 {0x6e90, 296},
                                 {0x6e98, 35},
                                 {0x6ea0, 136},
                                 {0x6ea4, 30},
                                 {0x6ea8, 50},
                                 {0x6eb0, 6},
                                 {0x9c6c, 0x82}}));
}

TEST_P(EveryGeneration, ProgramsThePllInTheWordsOfItsDesign)
{
    // The model works the rate out from m, the fraction and the dividers alone; these are the other words.
    const Words gxbb_tuning{{0x328, 0xd5c5091}, {0x32c, 0x801da72c}, {0x330, 0x71486980}, {0x334, 0xe55}};
    const Words gxl_tuning{{0x32c, 0xc8e0000}, {0x330, 0x1fa729}, {0x334, 0x1a31500}};
    // Takes the first list by value, so that the tuning words are added to a copy and can be
    // shared between rows.
    const auto with = [](Words words, const Words& more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    // For 1080p60 the multiplier is 0x7b = 123 and the fraction 0x300 of 0x400, so 123.75 * 24 =
    // 2970 MHz; 2160p60 has 247.5 and 5940 MHz. PAL keeps the first rate but has other tuning
    // words.
    const std::array gxl{
        with({{0x320, 0x4000027b}, {0x324, 0x800cb300}, {0x328, 0x868f30c4}}, gxl_tuning),
        with({{0x320, 0x400002f7}, {0x324, 0x800cb200}, {0x328, 0x860f30c4}}, gxl_tuning),
        Words{{0x320, 0x4000027b},
              {0x324, 0x800cb300},
              {0x328, 0xa6212844},
              {0x32c, 0xc4d000c},
              {0x330, 0x1fa729},
              {0x334, 0x1a31500}},
    };
    // For 1080p60, 2160p60 and PAL.
    const std::map<std::string, std::array<Words, 3>> expected{
        {"gxbb",
         {with({{0x320, 0x4800023d}, {0x324, 0x444e00}}, gxbb_tuning),
          with({{0x320, 0x4800027b}, {0x324, 0x44c00}}, gxbb_tuning),
          with({{0x320, 0x4800023d}, {0x324, 0x404e00}}, gxbb_tuning)}},
        {"gxl", gxl},
        {"gxm", gxl},
        {"g12a",
         {Words{{0x320, 0x1b14047b},
                {0x324, 0x18000},
                {0x328, 0},
                {0x32c, 0xa691c00},
                {0x330, 0x33771290},
                {0x334, 0x39270000},
                {0x338, 0x50540000}},
          Words{{0x320, 0x1b1004f7},
                {0x324, 0x10000},
                {0x32c, 0xea68dc00},
                {0x330, 0x65771290},
                {0x334, 0x39272000},
                {0x338, 0x55540000}},
          Words{{0x320, 0x1a0504f7},
                {0x324, 0x10000},
                {0x328, 0},
                {0x32c, 0x6a28dc00},
                {0x330, 0x65771290},
                {0x334, 0x39272000},
                {0x338, 0x56540000}}}},
    };
    Rig rig{GetParam()};
    host::node("television").set_string("vestrel,edid", "hdmi-2160p");
    const drm_display_mode pal = rig.display().modes(rig.connector(ConnectorType::composite)).front();
    const auto& words = expected.at(GetParam());

    ASSERT_OK(rig.set_mode(cea_mode(16)));
    EXPECT_TRUE(holds(rig.hhi().registers, words[0])) << "1080p60";
    ASSERT_OK(rig.set_mode(cea_mode(97)));
    EXPECT_TRUE(holds(rig.hhi().registers, words[1])) << "2160p60";
    ASSERT_OK(rig.set_mode(pal, ConnectorType::composite));
    EXPECT_TRUE(holds(rig.hhi().registers, words[2])) << "PAL";

    if (GetParam() == "g12a") {
        // The highest multiplier with a fraction below a half.
        drm_display_mode slowed = cea_mode(97);
        slowed.clock = 593'407;
        ASSERT_OK(rig.set_mode(slowed));
        EXPECT_TRUE(holds(rig.hhi().registers,
                          {{0x324, 0x8148}, {0x32c, 0x6a685c00}, {0x330, 0x11551293}, {0x338, 0x55540000}}));
    }
}

TEST_P(EveryGeneration, ShowsPalAndNtsc)
{
    Rig rig{GetParam()};
    const auto modes = rig.display().modes(rig.connector(ConnectorType::composite));
    ASSERT_THAT(modes, SizeIs(2));
    const std::map<std::string, Write> dac{{"gxbb", {0x2f4, 1}},
                                           {"gxl", {0x2f4, 0xf0001}},
                                           {"gxm", {0x2f4, 0xf0001}},
                                           {"g12a", {0x2ec, 0x906001}}};
    const std::tuple<drm_display_mode, double, Words> standards[] = {
        {modes[0],
         50,
         {{0x6c00, 0x13},
          {0x6d40, 0x8007},
          {0x6d58, 0x343},
          {0x7064, 0xfb},
          {0x7078, 0x137},
          {0x6c14, 9},
          {0x6c48, 0x8080}}},
        {modes[1],
         60 / 1.001,
         {{0x6c00, 0x8},
          {0x6d40, 0x800b},
          {0x6d58, 0x333},
          {0x7068, 0x683},
          {0x706c, 0x12},
          {0x6c10, 3},
          {0x6c48, 0x9c00}}},
    };

    // NTSC comes last, and the check after the loop counts on it being the standard still loaded.
    for (const auto& [mode, field_hz, words] : standards) {
        ASSERT_OK(rig.set_mode(mode, ConnectorType::composite));
        EXPECT_TRUE(holds(rig.io(), words));
        EXPECT_TRUE(holds(rig.io(), {{0x6d50, 0x12},
                                     {0x7028, 0x12},
                                     {0x6c04, 0x26},
                                     {0x6c20, 7},
                                     {0x7060, 0x4e01},
                                     {0x6df8, 0},
                                     {0x6d90, 0x61},
                                     {0x6d94, 0x4061},
                                     {0x6d98, 0x5061},
                                     {0x6ff0, 0x2000},
                                     {0x702c, 0x11},
                                     {0x7030, 0x11},
                                     {0x6d5c, 1},
                                     {0x7160, 1},
                                     {0x7164, 0xfc48}}));
        EXPECT_TRUE(holds(rig.hhi().registers, {dac.at(GetParam())}));
        EXPECT_EQ(rig.hhi().dac_hz(), 27e6);
        EXPECT_NEAR(rig.vpu().vsync_hz(), field_hz, 1e-6);
    }

    // The same standard again takes the clocks and the DAC, but not the encoder.
    ASSERT_OK(rig.display().turn_off(rig.crtc()));
    EXPECT_FALSE(rig.hhi().dac_on());
    // Emptied after the output is off, so that a write to 0x6c00 found below could come only from
    // the next mode set. An unchanged standard has to skip the encoder.
    rig.io().clear_log();
    ASSERT_OK(rig.set_mode(modes[1], ConnectorType::composite));
    EXPECT_THAT(rig.io().writes_to(0x6c00), IsEmpty());
    EXPECT_TRUE(rig.hhi().dac_on());

    // A progressive mode is neither of the two composite standards. Validation says so, and a
    // commit of that mode has to fail too.
    EXPECT_EQ(rig.display().validate(rig.connector(ConnectorType::composite), cea_mode(17)), MODE_BAD);
    EXPECT_EQ(rig.set_mode(cea_mode(17), ConnectorType::composite).error(), Error::einval);
}

TEST_P(EveryGeneration, GoesOnAfterAPllThatNeverLocks)
{
    Rig rig{GetParam()};
    // Fetching the modes brings the display up while the PLL still locks, so the two failures
    // counted below are those of the two mode sets.
    const drm_display_mode pal = rig.display().modes(rig.connector(ConnectorType::composite)).front();
    host::allow_log("HDMI PLL failed to lock");
    host::allow_log("flip_done timed out");

    // A count too high for the retries to use up. The driver has to log the failure and carry on,
    // so both commits return OK; without a clock no vsync completes the flip, which is why its
    // timeout is allowed above.
    rig.hhi().refuse_to_lock(1'000'000);
    EXPECT_OK(rig.set_mode(cea_mode(4)));
    EXPECT_OK(rig.set_mode(pal, ConnectorType::composite));
    EXPECT_EQ(host::times_logged("HDMI PLL failed to lock"), 2u);

    rig.hhi().refuse_to_lock(0);
    ASSERT_OK(rig.set_mode(mode_1080p60));
    EXPECT_EQ(rig.vpu().vsync_hz(), 60);
    EXPECT_FALSE(rig.hhi().vsync_gate_open()) << "the events that never had a vsync hold no reference";
}

TEST_P(EveryGeneration, FeedsHdmiFromEnciThroughTheExportedFunctions)
{
    Rig rig{GetParam()};
    amlvpu_priv& priv = rig.priv();

    // Called directly, because VIC 6 is not among the modes that validation accepts, so an
    // ordinary mode set would not get here.
    EXPORTED(meson_venc_hdmi_mode_set)(priv, 6, 0x80, false, cea_mode(6));
    EXPECT_TRUE(priv.hdmi_use_enci);
    EXPECT_TRUE(holds(rig.io(), {{0x9c6c, 0x1181},
                                 {0x6e00, 0},
                                 {0x6c00, 0x8},
                                 {0x6c58, 228},
                                 {0x6c5c, 90},
                                 {0x7000, 108},
                                 {0x7004, 170},
                                 {0x6c64, 498},
                                 {0x6c6c, 499},
                                 {0x7008, 239},
                                 {0x7010, 242},
                                 {0x7018, 108},
                                 {0x7020, 108},
                                 {0x700c, 240},
                                 {0x7014, 243},
                                 {0x701c, 537},
                                 {0x7024, 537}}));
    // The composite standards put 0x343 or 0x333 here; HDMI has to leave this register alone.
    EXPECT_THAT(rig.io().writes_to(0x6d58), IsEmpty());

    for (const double slowing : {1.0, 1.001}) {
        // Cuts the rate to whole hertz: 27 MHz / 1.001 becomes 26973026, and the last two rates
        // lose one hertz more. The setup has to recognise rates that are slightly off and still
        // make the right clock.
        const auto hz = [&](double nominal) { return static_cast<u32>(nominal / slowing); };
        EXPORTED(meson_vclk_setup)(priv, VclkTarget::hdmi, hz(270e6), hz(54e6), hz(27e6) - 1, hz(27e6) - 1,
                                   true);
        expect_clocks(rig, 27e6 / slowing);
        EXPECT_EQ(rig.hhi().enci_hz(), rig.hhi().hdmi_pixel_hz());
        EXPECT_EQ(rig.vpu().running_encoder(), Encoder::enci);
    }
}

TEST(Encoders, CarriesASyncPulseOverTheEndOfAField)
{
    Rig rig{"gxl"};
    amlvpu_priv& priv = rig.priv();
    drm_display_mode mode = cea_mode(6);
    mode.vdisplay = 240;
    mode.vsync_start = 244;
    mode.vsync_end = 250;
    EXPORTED(meson_venc_hdmi_mode_set)(priv, 6, 0, false, mode);
    EXPECT_TRUE(holds(rig.io(), {{0x700c, 260},
                                 {0x701c, 108},
                                 {0x7010, 0},
                                 {0x7020, 108},
                                 {0x7008, 260},
                                 {0x7018, 537},
                                 {0x7014, 1},
                                 {0x7024, 537}}));
}

TEST(Encoders, DerivesARecordWhenTheVicsIsForTheOtherEncoder)
{
    Rig rig{"gxl"};
    amlvpu_priv& priv = rig.priv();
    // The first number is the VIC passed in, the second the one whose mode goes with it. As they
    // disagree, the timings have to come from the mode and go to ENCP: 857 is the last count of a
    // line of 858 clocks.
    for (const auto [vic, mode_vic] : {std::pair{6, 2}, {2, 6}}) {
        EXPORTED(meson_venc_hdmi_mode_set)(priv, vic, 0, false, cea_mode(mode_vic));
        EXPECT_FALSE(priv.hdmi_use_enci);
        EXPECT_TRUE(holds(rig.io(), {{0x6e5c, 857}, {0x6ea4, 30}, {0x9c68, 10}}));
    }
}

TEST(Encoders, PlacesTheSyncPulses)
{
    Rig rig{"g12a"};
    rig.display();
    EXPECT_TRUE(holds(rig.hhi().registers, {{0x320, 0x1b14047b}, {0x324, 0x18000}, {0x32c, 0xa691c00}}));
    EXPECT_TRUE(holds(rig.io(), {{0x9c6c, 0x8e},
                                 {0x9d0c, 0},
                                 {0x70e8, 150},
                                 {0x70f0, 41},
                                 {0x70f4, 1121},
                                 {0x70c8, 1124},
                                 {0x70d0, 4},
                                 {0x70d8, 2158},
                                 {0x70e0, 2158}}));

    ASSERT_OK(rig.set_mode(cea_mode(5)));
    // At two clocks to a pixel a line has 4400 counts, so the second field's sync begins half a
    // line later than the first's, at 2334 against 134. The pictures take 540 lines each, 20 to
    // 560 and 583 to 1123.
    EXPECT_TRUE(holds(rig.io(), {{0x9c6c, 0x18e},
                                 {0x70f0, 20},
                                 {0x70f4, 560},
                                 {0x70f8, 583},
                                 {0x70fc, 1123},
                                 {0x70c8, 0},
                                 {0x70d0, 5},
                                 {0x70d8, 134},
                                 {0x70cc, 562},
                                 {0x70d4, 577},
                                 {0x70dc, 2334},
                                 {0x70e4, 2334}}));
}

TEST(Encoders, G12aResetsItsPllUntilItLocks)
{
    Rig rig{"g12a"};
    // Set before rig.display(), so that the first mode set meets the five refusals and still has
    // to reach 1485 MHz.
    rig.hhi().refuse_to_lock(5);
    rig.display();
    EXPECT_EQ(rig.hhi().phy_hz(), 1485e6);
}

TEST(Encoders, LeaveTheClocksAloneForFrequenciesThatCannotBeMade)
{
    Rig rig{"gxbb"};
    amlvpu_priv& priv = rig.priv();
    const auto setup = EXPORTED(meson_vclk_setup);
    host::expect_log("Fatal Error, invalid HDMI-TX freq 148500000Hz");
    host::expect_log("Fatal Error, invalid HDMI venc freq 148500000Hz");
    host::expect_log("Fatal Error, invalid HDMI vclk freq 148500000Hz");
    host::expect_log("Fatal, unable to find parameters for PLL freq 100000000Hz");

    rig.hhi().registers.clear_log();
    // 742.5 MHz at the PHY goes with a pixel clock of 74.25 MHz. The first two calls ask for 148.5
    // MHz, for HDMI and then for the encoder, from a clock of half that rate; the third asks for a
    // clock that does not go with the PHY's. A refusal has to come before the first register
    // write.
    setup(priv, VclkTarget::hdmi, 742'500'000, 74'250'000, 74'250'000, 148'500'000, false);
    setup(priv, VclkTarget::hdmi, 742'500'000, 74'250'000, 148'500'000, 74'250'000, false);
    setup(priv, VclkTarget::hdmi, 742'500'000, 148'500'000, 148'500'000, 148'500'000, false);
    EXPECT_THAT(rig.hhi().registers.writes(), IsEmpty());
    // Here the search itself finds no setting. Just 0x320, the word with the multiplier, is
    // checked for being left alone.
    setup(priv, VclkTarget::dmt, 100'000'000, 10'000'000, 10'000'000, 10'000'000, false);
    EXPECT_THAT(rig.hhi().registers.writes_to(0x320), IsEmpty());
}

TEST(Encoders, SayWhyAModeIsRefused)
{
    // Changes a copy of a good mode, one field for each case, so that the status can be put down
    // to that field.
    const auto monitor_mode = [](auto change) {
        drm_display_mode mode = mode_1024x768;
        change(mode);
        return mode;
    };
    const std::pair<drm_display_mode, drm_mode_status> cases[] = {
        {cea_mode(1), MODE_BAD},
        {cea_mode(6), MODE_CLOCK_RANGE},
        {cea_mode(21), MODE_CLOCK_RANGE},
        {cea_mode(95), MODE_BAD},
        {monitor_mode([](auto& mode) { mode.flags |= DRM_MODE_FLAG_INTERLACE; }), MODE_BAD},
        {monitor_mode([](auto& mode) { mode.hdisplay = 320; }), MODE_BAD_HVALUE},
        {monitor_mode([](auto& mode) { mode.vdisplay = 479; }), MODE_BAD_VVALUE},
        {monitor_mode([](auto& mode) { mode.clock = 15'000; }), MODE_CLOCK_RANGE},
    };
    Rig rig{"gxl"};
    for (const auto& [mode, status] : cases)
        EXPECT_EQ(rig.display().validate(rig.connector(), mode), status) << mode;
}

TEST(Encoders, KeepTheS805sPhyBelowItsLimit)
{
    Rig rig{"gxl"};
    // Without this name a GXL takes VIC 95 from the same EDID. Both nodes are set before
    // status_at() or validate() can bring the display up.
    host::node("/").set_string("vestrel,soc-id", "GXL (S805X)");
    host::node("television").set_string("vestrel,edid", "hdmi-2160p");
    const auto status_at = [&](int khz) {
        drm_display_mode mode = mode_1024x768;
        mode.clock = khz;
        return rig.display().validate(rig.connector(), mode);
    };

    EXPECT_EQ(rig.display().validate(rig.connector(), cea_mode(95)), MODE_CLOCK_HIGH);
    // At ten times the pixel clock the limit lies at 1650 MHz: 165000 kHz reaches it exactly and
    // is allowed, while 1 kHz more is not.
    EXPECT_THAT((std::array{status_at(165'000), status_at(165'001)}), ElementsAre(MODE_OK, MODE_CLOCK_HIGH));
    EXPECT_EQ(rig.hhi().phy_hz(), 1485e6);
}

} // namespace
} // namespace vestrel::test
