// The first-generation transmitter, on MT2701, MT8167 and MT8173.
#include "platform/include/outside/mtk_cec.h"
#include "tests/drivers/gpu/drm/mediatek/hdmi_board.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Runs a board with a first-generation transmitter and compares registers, clock and PHY events,
// secure calls and the picture with what a mode, an audio stream or a fault should lead to. The
// chip is chosen through the transmitter's compatible string, which has to be in place before the
// drivers probe; changes to the devicetree and injected faults likewise come before start() where
// they concern the probe or the first mode. Where a test compares the register writes of a later
// step, it clears the log first.
class Board1 : public HdmiBoard {
public:
    explicit Board1(const std::string& chip = "mt8173") : HdmiBoard("mt8173")
    {
        // The rest of the board stays that of an MT8173 whichever chip is named.
        host::node("hdmi").set_string("compatible", "mediatek," + chip + "-hdmi");
    }

    sim::RegisterBlock& system() { return model<sim::MediatekSystemRegisters>("system").registers; }
    const std::vector<SecureCall>& secure_calls()
    {
        return model<sim::MediatekSecureFirmware>("firmware").calls();
    }
};

TEST(Mdhdmi, ACecCallbackLeftSetIsReportedAtUnload)
{
    Board1 board;
    ASSERT_OK(board.bring_up());
    host::unbind(board.device_at("hdmi"));
    // What a transmitter that forgot to withdraw its callback would leave.
    EXPORTED(mtk_cec_set_hpd_event)(board.device_at("cec"), [](bool, device&) {}, &board.device_at("hdmi"));
    host::expect_log("a hot-plug callback for 14040000.hdmi is still set");
}

TEST(Mdhdmi, ProgramsExactlyItsBitsFor1080pWithStereo)
{
    // The row {0x158, 0x00, 0x00} has an empty mask, so that register has to end as it began.
    // {0x1c4, 0x00, 0xc3} wants four bits cleared.
    constexpr Programmed transmitter[] = {
        {0x018, 0xff},       {0x01c, 0x68, 0x68}, {0x024, 0x02, 0x33}, {0x028, 0x00, 0x06},
        {0x02c, 0x48, 0xc8}, {0x030, 0x00, 0x40}, {0x034, 0x40, 0xe0}, {0x038, 0x10, 0x70},
        {0x140, 0x04},       {0x14c, 0x02},       {0x150, 0x02},       {0x154, 0x04},
        {0x158, 0x00, 0x00}, {0x160, 0x40, 0x41}, {0x17c, 0x00, 0x8f}, {0x18c, 0x50},
        {0x190, 0xc6},       {0x194, 0xfa},       {0x198, 0x02, 0xff}, {0x1b0, 0x00, 0x40},
        {0x1b4, 0x80, 0x81}, {0x1c0, 0x00},       {0x1c4, 0x00, 0xc3}, {0x200, 0x04},
        {0x210, 0x02},       {0x214, 0x00},       {0x25c, 0x00},       {0x260, 0x04},
        {0x270, 0x02},       {0x274, 0x00},       {0x2bc, 0x00},       {0x2c0, 0x00, 0x00},
        {0x304, 0x02, 0x02}, {0x390, 0x80, 0x80},
    };
    constexpr Programmed system[] = {{0x900, 0x5, 0x7}, {0x904, 0x80010000, 0x90010807}};

    // A background of zeros shows a bit that the driver forgets to set, one of ones a bit that it
    // forgets to clear.
    for (const u32 background : {0U, ~0U}) {
        Board1 board;
        fill(board.regs(), transmitter, background);
        fill(board.system(), system, background);
        board.start();
        ASSERT_OK(board.play());

        expect_programmed(board.regs(), transmitter, background);
        expect_programmed(board.system(), system, background);
        // The last seven bytes are CTS 148500 (0x00024414) and N 6144 (0x001800), high byte first.
        // They fit the mode and the rate: 148500000 * 6144 / (128 * 48000) = 148500.
        EXPECT_THAT(board.regs().writes_to(0x184),
                    ElementsAre(0, 0, 0, 0x00, 0x02, 0x44, 0x14, 0x00, 0x18, 0x00));
    }
}

TEST(Mdhdmi, ChangesModeBehindAMutedLinkAndARestingPhy)
{
    Board1 board;
    board.start();
    sim::take_events();
    board.regs().clear_log();
    board.system().clear_log();

    ASSERT_OK(board.set_mode(cea_mode(4)));
    // The PHY goes down first and comes up last, and the PLL gets its new rate while it is off, so
    // the PHY never runs on a changing clock.
    EXPECT_THAT(sim::take_events(), ElementsAre("hdmi_phy off", "pixel off", "pll off", "pll 74250000 Hz",
                                                "pll on", "pixel on", "hdmi_phy on"));
    EXPECT_THAT(board.regs().writes_to(0x390), ElementsAre(0x00, 0x80));
    EXPECT_THAT(board.regs().writes_to(0x034), ElementsAre(0xc0, 0x40, 0x20, 0x40));
    EXPECT_THAT(board.system().writes_to(0x900), ElementsAre(0x0, 0x5, 0x7, 0x5));
    EXPECT_THAT(board.system().writes_to(0x904), ElementsAre(0x00010000, 0x80010000, 0x80000000, 0x80010000));
}

TEST(Mdhdmi, Mt8173UnlocksThroughTheSecureMonitor)
{
    Board1 board;
    board.start();
    // The address ends in 0x904, the offset that the MT2701 test sees written directly. Bit 31 is
    // set in both cases.
    EXPECT_THAT(board.secure_calls(), ElementsAre(SecureCall{0x82000001, {0x14000904, 0x80000000}}));
    board.turn_off();
    EXPECT_EQ(board.secure_calls().size(), 2U);
    EXPECT_FALSE(board.model<sim::MediatekHdmi1>("hdmi").unlocked());
}

TEST(Mdhdmi, Mt2701UnlocksThroughTheSystemRegisters)
{
    Board1 board{"mt2701"};
    // Bit 15 is set beforehand and has to be there once the transmitter is off again: 0x18000
    // contains 0x8000.
    board.system().set(0x904, 0x8000);
    board.start();
    EXPECT_TRUE(board.tx().shows_picture());
    EXPECT_EQ(board.system().writes_to(0x904).at(0), 0x80000005U);
    board.turn_off();
    EXPECT_EQ(board.system()[0x904], 0x18000U);
    EXPECT_THAT(board.secure_calls(), IsEmpty());
}

TEST(Mdhdmi, JudgesModesByChip)
{
    drm_display_mode too_wide = mode_1080p60;
    too_wide.hdisplay = 8192;
    // The limits of 27 and 297 MHz are tried from both sides. CEA mode 95 runs at 297 MHz, which
    // is fine for MT8173 but too fast for MT8167, while mode 16 needs 148.5 MHz.
    const std::tuple<const char*, drm_display_mode, drm_mode_status> cases[] = {
        {"mt8173", mode_at(26999), MODE_CLOCK_LOW}, {"mt8173", mode_at(27000), MODE_OK},
        {"mt8173", mode_at(297000), MODE_OK},       {"mt8173", mode_at(297001), MODE_CLOCK_HIGH},
        {"mt8173", too_wide, MODE_VIRTUAL_X},       {"mt8167", mode_800x480, MODE_BAD},
        {"mt8167", cea_mode(16), MODE_OK},          {"mt8167", cea_mode(95), MODE_CLOCK_HIGH},
    };
    for (const auto& [chip, mode, verdict] : cases) {
        Board1 board{chip};
        board.start();
        EXPECT_EQ(board.bridge().funcs->mode_valid(board.bridge(), {}, mode), verdict) << chip << ' ' << mode;
    }
}

TEST(Mdhdmi, Marks1080iAlone)
{
    Board1 board;
    board.start();
    EXPECT_EQ(board.display().validate(board.connector(), cea_mode(5)), MODE_NO_INTERLACE);

    // The DRM core turns interlaced modes away until the connector allows them, so without this
    // they would not reach the driver.
    board.connector().interlace_allowed = true;
    // The mark is a cleared bit 3. Mode 34 is 1080p at 30 Hz; mode 46 is 1080i as well, but at 120
    // Hz, and goes unmarked.
    for (const auto& [vic, marked] : {std::pair{5, true}, {34, false}, {46, false}}) {
        ASSERT_OK(board.set_mode(cea_mode(vic)));
        EXPECT_EQ(!(board.regs()[0x02c] & 0x8), marked) << vic;
    }
}

TEST(Mdhdmi, SpeaksDviToASinkWithoutAudio)
{
    Board1 board;
    board.start();
    sim::EdidDescription silent = sim::named_edid("hdmi-1080p");
    // Everything else in the EDID stays that of an HDMI sink, so the missing audio alone makes the
    // difference.
    silent.audio = false;
    board.swap_sink(silent);
    EXPECT_EQ(board.regs()[0x028], 0x4U);
}

TEST(Mdhdmi, SelectsTheAudioInputAndRegeneratesOnlyTheRatesItCan)
{
    struct Case {
        DaiFormat format;
        u32 rate;
        u8 channels;
        // Over I2S there is one bit for each pair of channels: 0x04, then 0x10, 0x08 and 0x20, so
        // six channels give 0x1c. S/PDIF stays at 0x04 even for six.
        u32 data_lines;
        // Whether 0x184 is written, the register that takes N and CTS. The rows put the limit
        // between 96 and 176.4 kHz for I2S and between 44.1 and 88.2 kHz for S/PDIF.
        bool sends_ncts;
    };
    constexpr Case cases[] = {
        {DaiFormat::i2s, 32000, 4, 0x14, true},   {DaiFormat::i2s, 88200, 6, 0x1c, true},
        {DaiFormat::i2s, 96000, 8, 0x3c, true},   {DaiFormat::i2s, 176400, 2, 0x04, false},
        {DaiFormat::spdif, 44100, 6, 0x04, true}, {DaiFormat::spdif, 88200, 2, 0x04, false},
    };
    Board1 board;
    board.start();
    host::expect_log("hdmi audio is in disable state!");
    EXPECT_EQ(board.set_audio(DaiFormat::i2s, 48000, 2).error(), Error::einval);
    ASSERT_OK(board.play());

    for (const auto& [format, rate, channels, data_lines, sends_ncts] : cases) {
        SCOPED_TRACE(rate);
        const bool spdif = format == DaiFormat::spdif;
        board.regs().clear_log();
        ASSERT_OK(board.set_audio(format, rate, channels));
        EXPECT_EQ(board.regs()[0x154], data_lines);
        EXPECT_EQ(board.regs()[0x024], spdif ? 0x1U : 0x2U);
        EXPECT_EQ(board.regs()[0x028], spdif ? 0x2U : 0x0U);
        EXPECT_EQ(!board.regs().writes_to(0x184).empty(), sends_ncts);

        // The infoframe is looked at after an off and on, so the new enable has to use the audio
        // parameters set before it. Its first payload byte holds the channel count less one.
        board.turn_off();
        ASSERT_OK(board.set_mode(mode_1080p60));
        EXPECT_EQ(payload_of(board.tx().infoframe(audio_frame)).at(0), channels - 1);
    }
}

TEST(Mdhdmi, AFailedEnableGivesBackOnlyWhatItTook)
{
    Board1 board;
    host::inject({.call = "clk_set_rate", .subject = "pll", .error = Error::eio});
    host::inject({.call = "clk_enable", .subject = "pixel"});
    host::expect_log("Failed to set PLL to 148500000 Hz: -5");
    host::expect_log("Failed to set vpll: -5");
    board.start();
    EXPECT_FALSE(board.tx().shows_picture());
    // The AVI infoframe is in place although there is no picture, so the failed clocks did not
    // keep it back.
    EXPECT_FALSE(board.tx().infoframe(avi_frame).empty());

    ASSERT_OK(board.set_mode(cea_mode(4)));
    EXPECT_TRUE(board.tx().shows_picture());
}

TEST(Mdhdmi, LightsAgainAfterAnEnableInWhichThePhyNeverCameOn)
{
    // The third failure is that of the disable, which tries to put the count right.
    for (const int failures : {2, 3}) {
        Board1 board;
        host::inject({.call = "phy_power_on", .times = failures});
        board.start();
        EXPECT_FALSE(board.tx().shows_picture());

        ASSERT_OK(board.set_mode(cea_mode(4)));
        EXPECT_TRUE(board.tx().shows_picture()) << failures;
    }
}

TEST(Mdhdmi, GoesOnPastAnInexactPllAndAFrameThatCannotBePacked)
{
    Board1 board;
    // The rate comes in steps of 7000 Hz, and 21214 * 7000 = 148498000 is the nearest one below
    // the rate wanted.
    host::node("pll").set_cells("vestrel,rate-step", {7000});
    // Two frames are packed normally and the third, the SPD frame, fails.
    host::inject({.call = "hdmi_infoframe_pack", .skip = 2});
    host::expect_log("Want PLL 148500000 Hz, got 148498000 Hz");
    host::expect_log("Failed to pack SDP infoframe: -22");
    board.start();
    EXPECT_TRUE(board.tx().shows_picture());
    EXPECT_THAT(board.tx().infoframe(spd_frame), IsEmpty());
    EXPECT_TRUE(std::ranges::any_of(host::log_lines(), [](const host::LogLine& line) {
        return line.level == LogLevel::warning && line.text.contains("Want PLL");
    }));
}

TEST(Mdhdmi, RefusesABoardWithoutCec)
{
    Board1 board;
    host::node("cec").remove("compatible");
    host::expect_log("Failed to find CEC node");
    host::expect_log("CEC is required by HDMIv1");
    ASSERT_OK(host::load_module("hdmi-audio-codec"));
    board.start();
    // Without a matching CEC node the probe fails for good. A node that is merely disabled, as in
    // the next test, defers it instead.
    EXPECT_EQ(host::probe_result(board.device_at("hdmi")), Error::enodev);
}

TEST(Mdhdmi, WaitsForTheCecDevice)
{
    Board1 board;
    host::node("cec").set_string("status", "disabled");
    host::expect_log("Waiting for CEC device /cec@14020000");
    board.start();
    EXPECT_EQ(host::probe_result(board.device_at("hdmi")), Error::eprobe_defer);
}

TEST(Mdhdmi, LightsOnceTheCecDeviceHasCome)
{
    Board1 board;
    board.start();
    host::unbind(board.device_at("hdmi"));
    host::depopulate_platform_devices();

    // The drivers are there first now, and the devicetree lists the CEC controller after the transmitter.
    host::expect_log("Waiting for CEC device");
    host::populate_platform_devices();
    // Leaves time for the deferred probe to be repeated and the mode to be set.
    host::sleep_for(1s);
    EXPECT_TRUE(board.tx().shows_picture());
}

TEST(Mdhdmi, HearsNoHotPlugOnceItIsUnloaded)
{
    Board1 board;
    board.start();
    ASSERT_OK(host::unload_module("mdhdmi"));
    board.regs().clear_log();
    board.set_plugged(false);
    // Reads count here as well as writes, so a handler that merely looked at the status would be
    // noticed.
    EXPECT_THAT(board.regs().accesses(), IsEmpty());
}

} // namespace
} // namespace vestrel::test
