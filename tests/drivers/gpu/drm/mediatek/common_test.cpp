// What both generations of the transmitter have to do alike, and the library that they share.
#include "drivers/gpu/drm/mediatek/mdhdmicore.h"
#include "tests/drivers/gpu/drm/mediatek/hdmi_board.h"

namespace vestrel::test {
namespace {

using mediatek::mdhdmi_get_ncts;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

// The shared board tests call this as well, so it starts the playback itself instead of relying on
// an earlier call.
void expect_picture_and_sound(sim::Board& board)
{
    const auto& tx = board.model<sim::MediatekHdmi>("hdmi");
    EXPECT_TRUE(tx.shows_picture());
    EXPECT_OK(EXPORTED(hdmi_codec_play)(*audio_codec(), {48000}));
    EXPECT_TRUE(tx.plays_audio());
}

void expect_all_off(sim::Board& board)
{
    // The names come from the devicetree node, so the check fits both chips although their clocks
    // differ, and the message tells which one was left running.
    for (const std::string& name : host::node("hdmi").strings("clock-names"))
        EXPECT_FALSE(sim::clock_of(host::node("hdmi"), name.c_str())->on()) << name;
    EXPECT_FALSE(board.model<sim::Phy>("hdmi_phy").on());
}

DISPLAY_BOARD_TESTS(Mt8173,
                    {.name = "mt8173",
                     .rebind = {{"pipeline"}, {"pipeline", "hdmi", "ddc", "cec"}, {"hdmi", "pipeline"}},
                     .expect_lit = expect_picture_and_sound,
                     .while_asleep = expect_all_off});
DISPLAY_BOARD_TESTS(Mt8195, {.name = "mt8195",
                             .rebind = {{"pipeline"}, {"pipeline", "hdmi"}, {"hdmi", "pipeline"}},
                             .expect_lit = expect_picture_and_sound,
                             .while_asleep = expect_all_off});

TEST(MediatekAudioClock, FollowsTheTableAndRoundsCts)
{
    // CTS is clock x N / (128 x rate): 297000 kHz with N 3072 at 32 kHz gives 222750. A rate
    // outside the table takes N as 128 x rate / 1000, so 22050 gives 2822.4, cut to 2822, and a
    // CTS of 74239.48, cut to 74239. A rate of 0 gives 0 for both.
    struct Case {
        u32 rate, clock_khz;
        AudioClock expected;
    };
    // The pairs for the listed clocks are those that HDMI 1.4 recommends in its appendix.
    constexpr Case cases[] = {
        {32000, 25175, {4576, 28125}},    {44100, 25175, {7007, 31250}},
        {48000, 25175, {6864, 28125}},    {32000, 74176, {11648, 210937}},
        {44100, 74176, {17836, 234375}},  {48000, 74176, {11648, 140625}},
        {32000, 148352, {11648, 421875}}, {44100, 148352, {8918, 234375}},
        {48000, 148352, {5824, 140625}},  {32000, 296703, {5824, 421875}},
        {44100, 296703, {4459, 234375}},  {48000, 296703, {5824, 281250}},
        {32000, 297000, {3072, 222750}},  {88200, 297000, {9408, 247500}},
        {96000, 297000, {10240, 247500}}, {32000, 148500, {4096, 148500}},
        {44100, 148500, {6272, 165000}},  {48000, 148500, {6144, 148500}},
        {176400, 74176, {71344, 234375}}, {192000, 594000, {24576, 594000}},
        {22050, 74250, {2822, 74239}},    {0, 148500, {0, 0}},
    };
    TestBoard board{"mt8173"};
    // The function lives in a module of its own, which has to be loaded before the exported symbol
    // can be called.
    ASSERT_OK(host::load_module("mdhdmicore"));
    for (const auto& [rate, clock_khz, expected] : cases) {
        AudioClock found;
        EXPORTED(mdhdmi_get_ncts)(rate, clock_khz, found.n, found.cts);
        EXPECT_EQ(std::pair(found.n, found.cts), std::pair(expected.n, expected.cts))
            << rate << ' ' << clock_khz;
    }
}

class MediatekHdmi : public testing::TestWithParam<const char*> {
protected:
    // Built anew for each test, so changes to nodes, sink or modules do not carry over.
    HdmiBoard board{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Boards, MediatekHdmi, testing::Values("mt8173", "mt8195"),
                         [](const auto& info) { return info.param; });

TEST_P(MediatekHdmi, WaitsForItsDdcAdapter)
{
    const bool second = GetParam() == std::string{"mt8195"};
    // The modules are loaded by hand from here, to see the state between the two of them.
    board.power_on();
    ASSERT_OK(host::load_module(second ? "mdhdmi2" : "mdhdmi"));
    EXPECT_EQ(host::probe_result(board.device_at("hdmi")), Error::eprobe_defer);
    EXPECT_EQ(audio_codec(), nullptr);

    // The transmitter's module is not loaded again: the arrival of the adapter makes the kernel
    // retry the deferred probe.
    ASSERT_OK(host::load_module(second ? "mdedid2" : "mdedid"));
    EXPECT_EQ(host::probe_result(board.device_at("hdmi")), Error::none);
    EXPECT_EQ(board.bridge().ops, second ? 0x417U : 0x7U);
}

TEST_P(MediatekHdmi, ReadsTheEdidByteForByte)
{
    board.start();
    const auto expect_read_whole = [&] {
        const drm_edid edid = drm_bridge_edid_read(board.bridge(), board.connector());
        EXPECT_THAT(edid.bytes(), testing::ElementsAreArray(board.sink().edid()));
    };
    expect_read_whole();

    // Seven more blocks reach into the fifth E-DDC segment. 128 equal, even bytes have a sound checksum.
    constexpr u8 more_blocks = 7;
    std::vector<u8> longer = board.sink().edid();
    // Byte 126 counts the extension blocks and byte 127 makes the first block add up to 0 modulo
    // 256, so one has to lose what the other gains.
    longer[126] += more_blocks;
    longer[127] -= more_blocks;
    // Each block has its own fill, 0xe0, 0xe2 and so on up to 0xec, so blocks read twice or in the
    // wrong order would show.
    for (u8 block = 0; block < more_blocks; ++block)
        longer.insert(longer.end(), 128, 0xe0 + 2 * block);
    // The cable is not replugged, so the second read has to fetch the data afresh.
    board.sink().set_edid_bytes(longer);
    expect_read_whole();
}

TEST_P(MediatekHdmi, StaysDarkOnACorruptEdid)
{
    std::vector<u8> edid = board.sink().edid();
    // One flipped bit changes the sum of the block by 1, which its checksum must reveal.
    edid[60] ^= 1;
    board.sink().set_edid_bytes(edid);
    board.start();
    EXPECT_FALSE(drm_bridge_edid_read(board.bridge(), board.connector()));
    EXPECT_FALSE(board.tx().shows_picture());
}

TEST_P(MediatekHdmi, FollowsTheCableWithPictureSoundJackAndEld)
{
    board.start();
    ASSERT_OK(board.play());
    const auto read_eld = [](size_t size) {
        // The filler shows which bytes the call leaves alone.
        std::vector<u8> eld(size, 0xaa);
        must(EXPORTED(hdmi_codec_read_eld)(*audio_codec(), eld));
        return eld;
    };

    board.set_plugged(false);
    EXPECT_EQ(board.connector().status, ConnectorStatus::disconnected);
    EXPECT_FALSE(board.is_on("hdmi_phy"));
    EXPECT_FALSE(board.jack());
    // Without a sink the whole buffer is cleared, not just the length of an ELD.
    EXPECT_THAT(read_eld(256), Each(0));

    board.set_plugged(true);
    // Sound has to come back with the cable, without another call to play.
    EXPECT_TRUE(board.tx().plays_audio());
    EXPECT_TRUE(board.jack());
    std::vector<u8> expected(board.connector().eld.begin(), board.connector().eld.end());
    // Beyond the connector's ELD the buffer keeps its filler.
    expected.resize(256, 0xaa);
    EXPECT_EQ(read_eld(256), expected);
    // A buffer shorter than the ELD gets just its beginning.
    EXPECT_THAT(read_eld(1), ElementsAre(0x10));

    EXPORTED(hdmi_codec_stop)(*audio_codec());
    EXPECT_FALSE(board.tx().plays_audio());
}

TEST_P(MediatekHdmi, WorksWithoutAnAudioCodec)
{
    board.start();
    // Unloaded while the display runs, so the replug has to report the new cable state with no
    // codec there to hear it.
    ASSERT_OK(host::unload_module("hdmi-audio-codec"));
    board.replug();
    EXPECT_TRUE(board.tx().shows_picture());
}

TEST_P(MediatekHdmi, DescribesItsOutputInInfoframes)
{
    board.start();
    ASSERT_OK(board.play());
    ASSERT_OK(board.set_mode(mode_1080p60));

    // The fourth byte is the checksum, which makes the frame add up to 0 modulo 256: 0x82 + 2 + 13
    // + 0x25 + 0x12 + 0x28 + 16 is 256.
    EXPECT_THAT(board.tx().infoframe(avi_frame),
                ElementsAre(0x82, 2, 13, 0x25, 0x12, 0x28, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(board.tx().infoframe(audio_frame),
                ElementsAre(0x84, 1, 10, 0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const std::vector<u8> product = payload_of(board.tx().infoframe(spd_frame));
    // The vendor name fills its eight bytes, so the product name follows without a gap. The
    // explicit length of 25 keeps the trailing NULs in the expected string.
    EXPECT_EQ(std::string(product.begin(), product.end()), std::string("MediaTekOn-Chip HDMI\0\0\0\0\0", 25));

    // Top and bottom takes five bytes, and side by side a sixth.
    ASSERT_OK(board.set_mode(cea_mode(16, 7 << 14)));
    // The layout number sits in the upper half of the last byte. It is not always the mode flag's
    // own number: 7 is sent as 6, while the 8 below stays 8.
    EXPECT_THAT(payload_of(board.tx().infoframe(vendor_frame)), ElementsAre(0x03, 0x0c, 0x00, 0x40, 0x60));
    ASSERT_OK(board.set_mode(cea_mode(16, 8 << 14)));
    EXPECT_THAT(payload_of(board.tx().infoframe(vendor_frame)), ElementsAre(0x03, 0x0c, 0x00, 0x40, 0x80, 0));
}

TEST_P(MediatekHdmi, RefusedAudioParametersProgramNothing)
{
    board.start();
    ASSERT_OK(board.play());
    // Leaves out the writes of the valid setup, so that any write found later comes from a refused
    // call.
    board.regs().clear_log();

    host::expect_log("channel[5] not supported!");
    EXPECT_EQ(board.set_audio(DaiFormat::i2s, 44100, 5).error(), Error::einval);
    host::expect_log("rate[22050] not supported!");
    EXPECT_EQ(board.play(22050).error(), Error::einval);
    host::expect_log("mdhdmi_audio_params: Invalid DAI format 2");
    EXPECT_EQ(board.set_audio(DaiFormat::left_justified, 44100, 2).error(), Error::einval);
    EXPECT_THAT(board.regs().writes(), IsEmpty());

    ASSERT_OK(board.set_mode(cea_mode(4)));
    // N is 6144, which belongs to 48 kHz; had a refused 44.1 kHz call been remembered, it would be
    // 6272. The new mode is thus programmed with the last accepted parameters.
    EXPECT_EQ(board.tx().audio_clock(), (AudioClock{6144, 74250}));

    host::unbind(board.device_at("pipeline"));
    // Rate and channel count are both bad here, yet the answer is enodev: the missing pipeline is
    // noticed before the parameters are judged.
    EXPECT_EQ(board.set_audio(DaiFormat::i2s, 22050, 5).error(), Error::enodev);
}

TEST_P(MediatekHdmi, WaitsForAnExternalBridgeAndChainsIt)
{
    // Has to be set before power is applied and the modules load, so that the probe already finds
    // a connector with a bridge of its own.
    host::node("connector").set_string("compatible", "vga-connector");
    host::expect_log("Waiting for external bridge");
    board.power_on();
    // Loads the modules of both generations, so the test need not know which board it runs on.
    for (const char* module : {"mdedid", "mdedid2", "mdhdmi", "mdhdmi2"})
        ASSERT_OK(host::load_module(module));
    EXPECT_EQ(host::probe_result(board.device_at("hdmi")), Error::eprobe_defer);

    board.start();
    // The deferred probe has gone through by now, and the bridge after the transmitter is the one
    // of the connector's node.
    EXPECT_EQ(board.bridge().next_in_chain->of_node, &host::node("connector"));
}

TEST_P(MediatekHdmi, NeedsThePipelineToMakeTheConnector)
{
    board.start();
    host::unbind(board.device_at("hdmi"));
    ASSERT_OK(host::bind(board.device_at("hdmi")));

    host::expect_log("DRM_BRIDGE_ATTACH_NO_CONNECTOR must be supplied");
    drm_encoder& encoder = *drm_encoders(board.display().drm()).front();
    // The flags are 0, so the caller asks the bridge to create the connector itself, which it has
    // to refuse.
    EXPECT_EQ(drm_bridge_attach(encoder, board.bridge(), nullptr, 0).error(), Error::einval);
}

TEST(MediatekHotPlug, MayComeAtAnyMomentOfAnUnbinding)
{
    // The bits of the seed choose the case: bit 0 the chip, bit 1 the device to unbind, bit 2 a
    // wait of 0 or 30 ms after the unplugging. The 32 seeds run each of the eight combinations
    // four times.
    for (u32 seed = 1; seed <= 32; ++seed) {
        HdmiBoard board{seed % 2 ? "mt8173" : "mt8195", seed};
        board.start();
        board.sink().set_plugged(false);
        host::sleep_for(seed / 4 % 2 * 30ms);
        host::unbind(board.device_at(seed / 2 % 2 ? "pipeline" : "hdmi"));
        // Gives work still pending from the unplugging time to run after the unbinding.
        host::sleep_for(1s);
        EXPECT_FALSE(board.is_on("hdmi_phy"));
    }
}

TEST(MediatekHotPlug, AnyFailureWhileSoundPlaysIsGoneWithTheNextPlug)
{
    for (const char* name : {"mt8173", "mt8195"}) {
        size_t n = 0;
        // Each pass fails the next fallible call in turn, on a fresh board. The loop ends with the
        // first pass that finishes before reaching call n, or with a failed check.
        for (bool call_failed = true; call_failed && !HasFailure(); ++n) {
            SCOPED_TRACE(testing::Message() << name << ", with fallible call " << n << " failing");
            HdmiBoard board{name};
            board.start();
            host::fail_nth_call(n);
            // This may be the very call that fails, so its result says nothing.
            std::ignore = board.play(44100);
            board.replug();
            call_failed = !host::nth_call_failed().empty();
            // After a failure one more plug has to restore everything. Otherwise the fault is
            // still waiting and has to be cleared, or it could strike in the checks below.
            if (call_failed)
                board.replug();
            else
                host::clear_faults();
            expect_picture_and_sound(board);
            EXPECT_TRUE(board.jack());
        }
        // Guards against a loop that ends at once because no fault was ever hit: n ends one above
        // the number of failing passes, so at least ten must have run.
        EXPECT_GT(n, 10U);
    }
}

TEST(MediatekProbe, RefusesAnIncompleteDevicetree)
{
    struct Case {
        const char *board, *node, *property;
        Error error;
        const char* message;
    };
    // Removing a property of the ddc node breaks the adapter's probe, not the transmitter's, which
    // then keeps waiting and reports eprobe_defer.
    constexpr Case cases[] = {
        {"mt8173", "hdmi", "clock-names", Error::enoent, "Failed to get clocks"},
        {"mt8173", "hdmi", "interrupts", Error::enxio, nullptr},
        {"mt8173", "hdmi_out", "remote-endpoint", Error::einval, nullptr},
        {"mt8173", "connector", "ddc-i2c-bus", Error::einval, "No ddc-i2c-bus in connector"},
        {"mt8173", "hdmi", "mediatek,syscon-hdmi", Error::enoent,
         "Failed to get system configuration registers"},
        {"mt8173", "ddc", "clock-names", Error::eprobe_defer, "get ddc_clk failed"},
        {"mt8195", "hdmi", "phys", Error::enodev, "Failed to get HDMI PHY"},
        {"mt8195", "ddc", "clocks", Error::eprobe_defer, "Cannot get DDC clock"},
    };
    for (const auto& [name, node, property, error, message] : cases) {
        SCOPED_TRACE(std::string{node} + ' ' + property);
        HdmiBoard board{name};
        host::node(node).remove(property);
        if (message)
            host::expect_log(message);
        // Not asserted, because the transmitter is meant to be missing; what counts is its own
        // probe result and the absent codec.
        board.start();
        EXPECT_EQ(host::probe_result(board.device_at("hdmi")), error);
        EXPECT_EQ(audio_codec(), nullptr);
    }
}

} // namespace
} // namespace vestrel::test
