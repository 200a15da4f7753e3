// The second-generation transmitter, on MT8188 and MT8195.
#include "platform/host/drm/atomic_state.h"
#include "platform/host/files/debugfs.h"
#include "tests/drivers/gpu/drm/mediatek/hdmi_board.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Runs a board with a second-generation transmitter and checks the registers it ends with as well
// as the timing of muting, hot plug, power and resets. Hot-plug detection and a lit mode can each
// hold the controller's power, and the power tests take these holders away or make them fail to
// see that the count still comes out right. The last tests write to the debugfs file of the test
// pattern, which exists while the driver is bound, and read the outcome from register 0x000.
class Board2 : public HdmiBoard {
public:
    Board2() : HdmiBoard("mt8195") {}

    sim::MediatekHdmi2& tx() { return model<sim::MediatekHdmi2>("hdmi"); }
    bool powered() { return is_on("bus"); }
};

TEST(Mdhdmi2, ProgramsExactlyItsBitsFor2160pWithStereo)
{
    // 0x404 and 0x408 hold N and CTS as plain numbers: 594000000 * 6144 / (128 * 48000) = 594000.
    constexpr Programmed transmitter[] = {
        {0x000, 0x1c, 0x131c},
        {0x004, 0xa, 0xf},
        {0x00c, 0x76543210},
        {0x01c, 0x08270827, 0x08270827},
        {0x020, 0x827, 0x827},
        {0x038, 0},
        {0x03c, 0},
        {0x04c, 0},
        {0x050, 0},
        {0x078, 0, 0},
        {0x17c, 0},
        {0x194, 0},
        {0x1a4, 0, 0x10},
        {0x1b0, 0x0200000f},
        {0x1b4, 0},
        {0x1c8, 0, 0x10000},
        {0x400, 0x1030f, 0x19fe30f},
        {0x404, 6144},
        {0x408, 594000},
        {0x40c, 0x200000, 0xf00000},
        {0x410, 0x60e4, 0x7fff},
        {0x414, 0x02000004},
        {0x418, 0x02},
        {0x424, 0x10, 0xf7},
        {0x428, 0, 0x4},
        {0x8d0, 0x20, 0x71},
        {0x8fc, 0, 0x400},
        {0x900, 0xa0000000, 0xa0000400},
        {0xc00, 0},
        {0xc08, 0x023c000c, 0xffff000c},
        {0xc20, 0xc00, 0xc00},
        {0xc54, 0x10000, 0x10000},
        {0xea0, 0, 0},
    };
    for (const u32 background : {0U, ~0U}) {
        Board2 board;
        fill(board.regs(), transmitter, background);
        board.start();
        ASSERT_OK(board.play());

        expect_programmed(board.regs(), transmitter, background);
        // Checked by its writes, since the final 0 would not show that 0x7ffff went before it.
        EXPECT_THAT(board.regs().writes_to(0x1bc), ElementsAre(0x7ffff, 0));
        EXPECT_TRUE(board.sink().scrambling());
        EXPECT_EQ(board.model<sim::Phy>("hdmi_phy").options().hdmi.tmds_char_rate, 594'000'000U);
    }
}

TEST(Mdhdmi2, LabelsTheWordLengthInTheChannelStatus)
{
    // IEC 60958-3 byte 4: the word length within a maximum of 20 or of 24 bits.
    const std::pair<u32, u32> cases[] = {{16, 0x02}, {20, 0x0a}, {24, 0x0b}};
    for (const auto& [bits, byte4] : cases) {
        SCOPED_TRACE(bits);
        Board2 board;
        board.start();
        ASSERT_OK(EXPORTED(hdmi_codec_play)(*audio_codec(), {.rate_hz = 48000, .sample_bits = bits}));
        // The low byte is byte 4 of the channel status, as 0x414 holds bytes 0 to 3.
        EXPECT_EQ(board.regs()[0x418] & 0xff, byte4);
    }
}

TEST(Mdhdmi2, Mt8188HasItsConfigurationRegisterElsewhere)
{
    Board2 board;
    host::node("hdmi").set_string("compatible", "mediatek,mt8188-hdmi-tx");
    board.start();
    EXPECT_TRUE(board.tx().shows_picture());
    EXPECT_THAT(board.regs().writes_to(0x900), IsEmpty());
}

TEST(Mdhdmi2, ScramblesFrom340MhzAndRefusesWhatIsOutOfRange)
{
    Board2 board;
    board.start();
    // Ending at 27 MHz shows that scrambling is taken back at both ends of the link.
    for (const auto& [clock_khz, high] : {std::pair{339999, false}, {340000, true}, {27000, false}}) {
        ASSERT_OK(board.set_mode(mode_at(clock_khz)));
        EXPECT_EQ(board.regs()[0x000], high ? 0x1cU : 0x08U);
        // SCDC register 0x20 is the sink's TMDS configuration: bit 0 enables scrambling and bit 1
        // selects the clock ratio of 1/40.
        EXPECT_EQ(board.sink().scdc(0x20), high ? 0x3 : 0x0);
    }
    EXPECT_EQ(board.display().validate(board.connector(), mode_at(26999)), MODE_CLOCK_LOW);
    EXPECT_EQ(board.display().validate(board.connector(), mode_at(594001)), MODE_CLOCK_HIGH);
    EXPECT_EQ(board.set_mode(mode_at(594001)).error(), Error::einval);

    board.swap_sink(sim::named_edid("hdmi-1080p"));
    EXPECT_TRUE(board.tx().shows_picture());
    // This clock lies within the transmitter's range, so here the new sink sets the limit.
    EXPECT_EQ(board.display().validate(board.connector(), mode_at(297000)), MODE_CLOCK_HIGH);
}

TEST(Mdhdmi2, SendsNoInfoframesToADviMonitor)
{
    Board2 board;
    board.start();
    board.swap_sink(sim::named_edid("dvi"));
    EXPECT_TRUE(board.tx().shows_picture());
    EXPECT_EQ(board.regs()[0x000], 0U);
    // In each half, the bits 0x0807 that the 2160p table expects are gone and 0x20 remains.
    EXPECT_EQ(board.regs()[0x01c], 0x00200020U);
    EXPECT_EQ(board.regs()[0x020], 0x20U);
}

TEST(Mdhdmi2, ConvertsToTheColourFormatOfTheConnectorState)
{
    struct Case {
        HdmiColorFormat format;
        u32 downsampler;
        bool ycbcr420;
    };
    // 4:2:0 comes first, so the rows after it also prove that its bit 10 in 0x8fc and 0x900 is
    // cleared again.
    constexpr Case cases[] = {
        {HdmiColorFormat::ycbcr420, 0x51, true},
        {HdmiColorFormat::ycbcr444, 0x21, false},
        {HdmiColorFormat::ycbcr422, 0x20, false},
    };
    Board2 board;
    board.start();
    for (const auto& [format, downsampler, ycbcr420] : cases) {
        const auto choose = [&](drm_connector_state& state) { state.hdmi.output_format = format; };
        ASSERT_OK(board.display().commit().edit(board.connector(), choose).apply());
        EXPECT_EQ(board.regs()[0x8d0], downsampler);
        EXPECT_EQ(board.regs()[0x8fc], ycbcr420 ? 0x400U : 0U);
        EXPECT_EQ(board.regs()[0x900], ycbcr420 ? 0xa0000400U : 0xa0000000U);
        // The top three bits of the first AVI payload byte hold the colour format, numbered as in
        // the enum.
        EXPECT_EQ(payload_of(board.tx().infoframe(avi_frame)).at(0) >> 5, std::to_underlying(format));
    }
}

TEST(Mdhdmi2, SendsAVendorFrameOfAnyLengthWhole)
{
    Board2 board;
    board.start();
    // The third byte is the payload length, to which header and checksum add four: 6 + 4 = 10
    // bytes, then 4 + 4 = 8. The shorter frame comes second, so remains of the longer one would
    // show.
    const Infoframe frames[] = {
        {0x81, 1, 6, 0x99, 0x03, 0x0c, 0x00, 0x40, 0x80, 0x10},
        {0x81, 1, 4, 0x6b, 0x03, 0x0c, 0x00, 0x00},
    };
    for (const Infoframe& frame : frames) {
        ASSERT_OK(board.bridge().funcs->hdmi_write_hdmi_infoframe(board.bridge(), frame));
        EXPECT_EQ(board.tx().infoframe(vendor_frame), frame);
    }
}

TEST(Mdhdmi2, MapsAudioChannelsToDataLines)
{
    Board2 board;
    board.start();
    board.regs().clear_log();
    EXPECT_OK(board.set_audio(DaiFormat::i2s, 48000, 2));
    EXPECT_THAT(board.regs().writes(), IsEmpty()) << "no stream has been started";

    ASSERT_OK(board.play());
    for (const auto& [channels, lines] : {std::pair{4, 0x1U}, {6, 0x7U}, {8, 0xfU}}) {
        ASSERT_OK(board.set_audio(DaiFormat::i2s, 96000, channels, 0x13));
        EXPECT_EQ(board.regs()[0x400] >> 16, lines);
        EXPECT_EQ(board.regs()[0x424], 0U);
        EXPECT_THAT(payload_of(board.tx().infoframe(audio_frame)),
                    ElementsAre(channels - 1, 0, 0, 0x13, 0, 0, 0, 0, 0, 0));
    }

    ASSERT_OK(board.set_audio(DaiFormat::spdif, 44100, 8));
    // Rows without a mask on a background of 0 compare whole registers. The status bytes 0x11 to
    // 0x77 fill 0x414 and the low three bytes of 0x418, and the upper half of 0x400 is 1 despite
    // eight channels.
    constexpr Programmed spdif[] = {
        {0x400, 0x1030f}, {0x40c, 0x44090400}, {0x414, 0x44332211}, {0x418, 0x776655}, {0x424, 0x10}};
    expect_programmed(board.regs(), spdif, 0);

    board.regs().set_bits(0x400, bit(15));
    EXPORTED(hdmi_codec_stop)(*audio_codec());
    EXPECT_EQ(board.regs()[0x424], 0xf0U) << "both mutes";
}

TEST(Mdhdmi2, GivesTheSinkTimeToMuteBeforeItStops)
{
    Board2 board;
    board.start();
    board.regs().clear_log();
    const auto began = host::now();
    board.turn_off();

    EXPECT_THAT(board.regs().writes(),
                ElementsAre(sim::Write{0x004, 0x9}, sim::Write{0x1c8, 0x10000}, sim::Write{0x424, 0x20}));
    // Both times count from the call: at least 50 ms to the last register access and at least 100
    // ms until the PHY goes off.
    EXPECT_GE(board.regs().accesses().back().when.time - began, 50ms);
    EXPECT_EQ(sim::events().back().text, "hdmi_phy off");
    EXPECT_GE(sim::events().back().when.time - began, 100ms);
}

TEST(Mdhdmi2, ABurstOfPlugInterruptsGivesOneEventAfter30Ms)
{
    Board2 board;
    board.sink().set_plugged(false);
    board.start();
    const u64 before = board.display().hotplug_events();

    for (const bool plugged : {true, false, true, false, true}) {
        board.sink().set_plugged(plugged);
        host::sleep_for(5ms);
    }
    // The edges come at 0, 5, 10, 15 and 20 ms, and the loop ends at 25 ms. The checks at 29 and
    // 32 ms therefore place the event 30 ms after the first edge; counted from the last edge it
    // would come at 50 ms.
    host::sleep_for(4ms);
    EXPECT_EQ(board.display().hotplug_events(), before);
    host::sleep_for(3ms);
    EXPECT_EQ(board.display().hotplug_events(), before + 1);
    host::sleep_for(1s);
    EXPECT_EQ(board.display().hotplug_events(), before + 1);
    EXPECT_TRUE(board.tx().shows_picture());
}

TEST(Mdhdmi2, HotPlugAloneIsAConnectionButNoJack)
{
    Board2 board;
    board.start();
    for (const bool present : {false, true}) {
        board.tx().set_sink_present(present);
        host::sleep_for(1s);
        // Binding the codec anew makes it learn the state afresh, so jack() cannot answer with an
        // old one.
        host::unbind(*audio_codec());
        ASSERT_OK(host::bind(*audio_codec()));
        EXPECT_EQ(board.jack(), present);
        EXPECT_EQ(board.connector().status, ConnectorStatus::connected);
    }
}

TEST(Mdhdmi2, CountsPowerAndResetsWhenItComesOn)
{
    Board2 board;
    board.start();
    // At the attachment, for hot-plug detection, and for the mode.
    EXPECT_EQ(board.tx().resets(), 3);
    board.turn_off();
    // Hot-plug detection still holds the power after the mode has gone.
    EXPECT_TRUE(board.powered());

    sim::take_events();
    // Calling this driver's handlers directly keeps the events of other devices out. Resume has to
    // undo suspend in reverse order, and the one power-on brings one more reset, from 3 to 4.
    ASSERT_OK(board.device_at("hdmi").driver->pm->suspend(board.device_at("hdmi")));
    ASSERT_OK(board.device_at("hdmi").driver->pm->resume(board.device_at("hdmi")));
    EXPECT_THAT(sim::take_events(), ElementsAre("split off", "bus off", "hdcp24m off", "hdcp off", "hdcp on",
                                                "hdcp24m on", "bus on", "split on"));
    EXPECT_EQ(board.tx().resets(), 4);
}

TEST(Mdhdmi2, SleepsWithoutAReferenceAndWakesWithoutOne)
{
    Board2 board;
    board.start();
    // Without the pipeline nothing holds the power, so suspend has none to drop and resume must
    // not switch any on.
    host::unbind(board.device_at("pipeline"));
    ASSERT_OK(host::system_suspend());
    ASSERT_OK(host::system_resume());
    EXPECT_FALSE(board.powered());
}

TEST(Mdhdmi2, DropsNoPowerThatHotPlugDetectionFailedToTake)
{
    Board2 board;
    // The bus clock's first enable, at the attachment, passes; the second, for hot-plug detection,
    // fails.
    host::inject({.call = "clk_enable", .subject = "bus", .error = Error::eio, .skip = 1});
    host::expect_log("Cannot power on controller for HPD: -5");
    board.start();
    // Stops a hot-plug detection that never got its power. Giving back a reference here would take
    // it from the lit mode.
    drm_kms_helper_poll_fini(board.display().drm());
    EXPECT_TRUE(board.tx().shows_picture());
}

TEST(Mdhdmi2, KeepsNoPowerAfterAPreEnableWithoutAConnector)
{
    Board2 board;
    board.start();
    board.turn_off();
    // With the mode off and detection stopped no holder is left, so power found at the end could
    // only come from the pre-enable below.
    drm_kms_helper_poll_fini(board.display().drm());

    host::expect_log("mdhdmi2_bridge_pre_enable");
    drm_atomic_state nothing{board.display().drm()};
    board.bridge().funcs->atomic_pre_enable(board.bridge(), nothing);
    EXPECT_FALSE(board.powered());
}

class TestPattern : public testing::Test {
protected:
    void SetUp() override
    {
        board.start();
        file = must(host::DebugFile::open("hdmi_abist"));
    }

    Board2 board;
    std::unique_ptr<host::DebugFile> file;
};

TEST_F(TestPattern, ReadsAndWrites)
{
    EXPECT_EQ(file->mode(), 0640);
    EXPECT_EQ(must(file->write("0x1\n")), 4U);
    EXPECT_EQ(board.regs()[0x000], 0x8019001cU);
    // The write has left the position at 0, so reading starts with the first letter.
    EXPECT_EQ(must(file->read(5)), "HDMI ");
    EXPECT_EQ(must(file->read()), "Automated Built-In Self Test: Enabled\n");
    EXPECT_EQ(must(file->read()), "");
    // The reads have moved the position to the end, and this write is refused until seek() goes
    // back to 0.
    EXPECT_EQ(file->write("0").error(), Error::einval) << "not at the start";

    ASSERT_OK(file->seek(0));
    ASSERT_OK(file->write("0"));
    host::inject({.call = "regmap_read"});
    EXPECT_EQ(file->read().error(), Error::eio);
    EXPECT_EQ(must(file->read()), "HDMI Automated Built-In Self Test: Disabled\n");

    host::unbind(board.device_at("hdmi"));
    // A file opened earlier outlives the driver and returns errors, while a new open finds
    // nothing.
    EXPECT_EQ(file->read().error(), Error::eio);
    EXPECT_EQ(host::DebugFile::open("hdmi_abist").error(), Error::enoent);
}

TEST_F(TestPattern, PicksTheCodeOfTheMode)
{
    // Clock and totals are the same for each size, so the code can depend on nothing but the
    // active size and the interlace flag. Totals of 4400 and 2250 leave room for 4096x2160.
    const auto sized = [](u16 width, u16 height, u32 flags = 0) {
        return drm_display_mode{74250, width, 4200, 4300, 4400, height, 2200, 2210, 2250, flags};
    };
    constexpr u32 interlaced = DRM_MODE_FLAG_INTERLACE;
    const std::pair<drm_display_mode, u32> cases[] = {
        {sized(800, 600), 0},        {sized(720, 480), 0x8002},
        {sized(720, 576), 0x800b},   {sized(1280, 720), 0x8003},
        {sized(1440, 480), 0x8009},  {sized(1440, 480, interlaced), 0x8005},
        {sized(1440, 576), 0x8012},  {sized(1440, 576, interlaced), 0x800e},
        {sized(1920, 1080), 0x800a}, {sized(1920, 1080, interlaced), 0x8004},
        {sized(4096, 2160), 0x801a},
    };
    for (const auto& [mode, upper_half] : cases) {
        ASSERT_OK(board.set_mode(mode));
        // The code is chosen at the write, so the mode has to be set before it. For 800x600 the
        // write succeeds too, but the upper half stays 0.
        ASSERT_OK(file->write("1"));
        EXPECT_EQ(board.regs()[0x000] >> 16, upper_half) << mode;
    }
}

TEST_F(TestPattern, RefusesJunk)
{
    board.regs().clear_log();
    // Some of these are numbers but neither 0 nor 1, such as 2 and 010, which is 8 in octal.
    for (const char* junk : {"2", "010", "", "\n", "on", "1x", "-1", " 1", "0x", "08", "1\n\n"})
        EXPECT_EQ(file->write(junk).error(), Error::einval) << junk;
    // This is 2^32 + 1, which would pass as 1 if it were cut to 32 bits.
    EXPECT_EQ(file->write("4294967297").error(), Error::erange);
    // Refused as invalid rather than out of range, although its value is far larger than the one
    // above.
    EXPECT_EQ(file->write(std::string(4096, '1')).error(), Error::einval);
    EXPECT_THAT(board.regs().writes(), IsEmpty());
}

} // namespace
} // namespace vestrel::test
