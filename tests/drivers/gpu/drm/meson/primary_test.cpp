// The primary plane, linear and compressed, and the vsync that commits it.
#include "drivers/gpu/drm/meson/amlvpu/afbc.h"
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// The top byte of a DRM format modifier names the vendor, here Arm. The tests OR the layout bits
// into the low end.
constexpr u64 afbc = 0x0800000000000000;

TEST(Primary, ChangesNothingBeforeTheVsync)
{
    Rig rig{"gxl"};
    // The first call of display() brings the board up, so the state to compare with is read after
    // it and the log is cleared last. Otherwise the bring-up's own writes would count as the
    // commit's.
    const u64 events = rig.display().events_sent(rig.crtc());
    const Canvas before = rig.canvas(0);
    rig.io().clear_log();

    ASSERT_OK(rig.showing(rig.primary(), {.width = 1280, .height = 720, .offset = 0x4000}).start());
    EXPECT_THAT(rig.io().writes(), ElementsAre(Write{0x6db8, 2})) << "only the interrupt is switched on";
    EXPECT_EQ(rig.canvas(0), before);
    EXPECT_EQ(rig.display().events_sent(rig.crtc()), events);

    ASSERT_OK(rig.display().wait_for_flips());
    // The source is stored as its last column and line, 0x4ff and 0x2cf, the destination as 1919
    // and 1079. Both steps are 2/3 with 24 fractional bits, 0xaaaaaa, but the vertical one has its
    // low four bits clear and the horizontal one its low six.
    EXPECT_TRUE(holds(rig.io(), {{0x7724, 0x04ff02cf},
                                 {0x7700, 0xaaaaa0},
                                 {0x770c, 0xaaaa80},
                                 {0x7720, 0xc},
                                 {0x7728, 1919},
                                 {0x772c, 1079},
                                 {0x7704, 0},
                                 {0x7708, 0x1000124},
                                 {0x7714, 0x400124}}));
    EXPECT_EQ(rig.canvas(0), (Canvas{0x1000'4000, 5120, 720, 0}));
    EXPECT_EQ(rig.display().events_sent(rig.crtc()), events + 1);
}

TEST(Primary, AVsyncInTheMidstOfACommitDoesNotCompleteIt)
{
    // The seed decides whether that vsync is taken before the flush, during it or after it.
    for (u32 seed = 0; seed < 64 && !testing::Test::HasFailure(); ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Rig rig{"gxbb", seed};
        // Reading the count brings the board up. The hook is installed only afterwards, so that a
        // read during the bring-up cannot raise the extra vsync.
        const u64 events = rig.display().events_sent(rig.crtc());
        // The plane's update reads this word, between begin and flush.
        rig.io().on_read(0x68b4, [&] {
            rig.vpu().vsync_now();
            return rig.io()[0x68b4];
        });

        ASSERT_OK(rig.showing(rig.primary(), {1920, 1080}).start());
        host::settle();
        // A vsync that began before the flush may still write the words, but it must leave the event to
        // the next one: only the event may lag behind the words, never the other way round.
        if (rig.display().events_sent(rig.crtc()) > events)
            EXPECT_EQ(rig.canvas(0).address, 0x1000'0000u) << "the event came before the words";
        ASSERT_OK(rig.display().wait_for_flips());
        EXPECT_EQ(rig.canvas(0).address, 0x1000'0000u);
        // Exactly one more: the early vsync may neither swallow the event nor cause a second one.
        EXPECT_EQ(rig.display().events_sent(rig.crtc()), events + 1);
    }
}

TEST(Vsync, WritesEveryWordOfBothLayersInOrder)
{
    // The grouping is for the reader, as the lists are joined before the comparison. 0x7498 stands
    // in them twice because it is written after OSD1's words and again after VD1's.
    const std::vector<u32> steps[] = {
        // OSD1, its scaler and its switch.
        {0x6840, 0x68b4, 0x686c, 0x6870, 0x6874, 0x6878, 0x684c},
        {0x7720, 0x7724, 0x7728, 0x772c, 0x7704, 0x7700, 0x7710, 0x770c, 0x7714, 0x7708},
        {0x7498},
        // VD1's decoder.
        {0x6b98, 0x6b9c, 0x6b80, 0x6b84, 0x6b88, 0x6b8c, 0x6b90, 0x6ba0},
        {0x6bac, 0x6bb0, 0x6bb4, 0x6bb8, 0x6bbc, 0x6bc0, 0x6bc4},
        // Its fetch.
        {0x6940, 0x69c0, 0x69b4, 0x69a0, 0x6a20, 0x69a4, 0x6a24, 0x6944, 0x6948, 0x69c4, 0x69c8},
        {0x694c, 0x695c, 0x69cc, 0x69dc, 0x6950, 0x6960, 0x69d0, 0x69e0},
        {0x6954, 0x6964, 0x69d4, 0x69e4, 0x6958, 0x6968, 0x69d8, 0x69e8},
        {0x696c, 0x69ec, 0x6970, 0x69f0, 0x6978, 0x69f8, 0x6974, 0x69f4, 0x697c, 0x69fc},
        {0x6980, 0x6984, 0x6a00, 0x6a04, 0x69a8, 0x69ac, 0x69b0},
        // Its scaler and its switches.
        {0x7464, 0x7408, 0x7470, 0x7478, 0x7474, 0x747c, 0x7440, 0x7444, 0x7448, 0x744c, 0x7454},
        {0x7458, 0x7404, 0x7480, 0x7414, 0x7418, 0x741c, 0x7420, 0x7438, 0x7434, 0x7460, 0x740c},
        {0x7498, 0x6818},
        // With the event sent, nobody needs the interrupt.
        {0x6db8},
    };
    std::vector<u32> expected, written;
    for (const auto& step : steps)
        expected.insert(expected.end(), step.begin(), step.end());

    Rig rig{"gxl"};
    const FramebufferRef desktop = must(rig.display().framebuffer({1920, 1080}));
    ASSERT_OK(rig.showing(rig.overlay(), {1920, 1080, fourcc("YU08"), 0x0a00000000000001})
                  .show(rig.primary(), rig.crtc(), *desktop, rectangle(0, 0, 1920, 1080))
                  .start());
    // Cleared after start(), which itself writes 0x6db8 to switch the interrupt on. The one write
    // expected there is the one that switches it off.
    rig.io().clear_log();
    ASSERT_OK(rig.display().wait_for_flips());
    for (const Write& write : rig.io().writes())
        written.push_back(write.offset);
    EXPECT_EQ(written, expected);
}

TEST(Primary, ScalesAndCrops)
{
    struct Case {
        u8 vic;
        drm_rect source;
        Words words;
    };
    const Case cases[] = {
        {16,
         source_rectangle(100, 50, 1920, 1080),
         {{0x7720, 0},
          {0x7724, 0},
          {0x7708, 0},
          {0x7714, 0},
          {0x6870, 2019 << 16 | 100},
          {0x6874, 1129 << 16 | 50},
          {0x6878, 1919 << 16},
          {0x684c, 1079 << 16},
          {0xe6c4, 1919 << 16},
          {0xe6c8, 1079 << 16},
          {0xe6ec, 1080 << 16 | 1920},
          {0xe6f0, 1080 << 16 | 1920},
          {0x7484, 1080 << 16 | 1920},
          {0x7694, 1920 << 16 | 1080},
          {0x77d4, 1919},
          {0x77d8, 1079}}},
        {16, source_rectangle(0, 0, 960, 1080), {{0x770c, 0x800000}, {0x7700, 0}, {0x7708, 0}}},
        {5,
         source_rectangle(0, 0, 1920, 1080),
         {{0x7708, 0x1823124},
          {0x7700, 0x2000000},
          {0x772c, 539},
          {0x684c, 539 << 16},
          {0xe6ec, 540 << 16 | 1920},
          {0x7714, 0}}},
        {5, source_rectangle(0, 0, 1920, 810), {{0x7700, 0x1800000}, {0x7704, 0xc000'0000}}},
        // From 2048 lines on, the step no longer fits in 32 bits before it is divided.
        {95, source_rectangle(0, 0, 3840, 2052), {{0x7700, 0xf33330}}},
    };
    // The cases share one board, so they also show that scaling is undone: 0x7714 has to be 0 in
    // the case right after the one that scales horizontally.
    Rig rig{"g12a"};
    // This has to precede the loop, where set_mode makes the first call of display() and so brings
    // the board up with the devicetree as it then is.
    host::node("television").set_string("vestrel,edid", "hdmi-2160p");
    for (const Case& test : cases) {
        const drm_display_mode mode = cea_mode(test.vic);
        ASSERT_OK(rig.set_mode(mode));
        ASSERT_OK(rig.showing(rig.primary(), {3840, 2160}, rectangle(0, 0, mode.hdisplay, mode.vdisplay),
                              test.source)
                      .apply());
        EXPECT_TRUE(holds(rig.io(), test.words));
    }
}

TEST(Primary, EncodesEachFormat)
{
    // In this order, the two formats without room for alpha meet the flag both set and clear.
    const std::tuple<u32, u32, u32> cases[] = {
        {fourcc("XB24"), 0x508, 0x4000}, {fourcc("RG24"), 0x700, 0x4000}, {fourcc("AR24"), 0x504, 0},
        {fourcc("RG16"), 0x410, 0},      {fourcc("XR24"), 0x504, 0x4000}, {fourcc("AB24"), 0x508, 0},
    };
    // A new board for each generation leaves the flag's history to the list alone: RG24 follows
    // XB24 and finds 0x4000 set, RG16 follows AR24 and finds it clear, and both leave it so.
    for (const std::string& generation : generations) {
        Rig rig{generation};
        const u32 common = first_canvas << 16 | 0x8000 | (generation == "gxbb" ? 0x80 : 0);
        for (const auto& [format, bits, no_alpha] : cases) {
            ASSERT_OK(rig.showing(rig.primary(), {1920, 1080, format}).apply());
            EXPECT_TRUE(holds(rig.io(), {{0x686c, common | bits}, {0x68b4, 0x3fc0 | no_alpha}}))
                << generation;
        }
    }
}

TEST(Primary, RefusesWhatItCannotShow)
{
    // The plane has to begin at the screen's corner and fill it, so -8 is refused although that
    // rectangle covers the screen. Enlarging ends at five times: 384 columns reach 1920 and pass,
    // while 380 would need 5.05. Shrinking is refused from the first case on, 1082 lines to 1080.
    const std::tuple<host::FramebufferDescription, drm_rect, Error> cases[] = {
        {{1280, 720}, rectangle(0, 0, 1280, 720), Error::einval},
        {{1920, 1080}, rectangle(8, 0, 1920, 1080), Error::einval},
        {{1920, 1080}, rectangle(-8, 0, 1928, 1080), Error::einval},
        {{1920, 1080}, rectangle(0, -8, 1920, 1088), Error::einval},
        {{1920, 1082}, rectangle(0, 0, 1920, 1080), Error::erange},
        {{380, 216}, rectangle(0, 0, 1920, 1080), Error::erange},
        {{384, 216}, rectangle(0, 0, 1920, 1080), Error::none},
        {{1920, 1080, fourcc("NV12")}, rectangle(0, 0, 1920, 1080), Error::einval},
    };
    Rig rig{"gxbb"};
    for (const auto& [fb, destination, error] : cases)
        EXPECT_EQ(rig.showing(rig.primary(), fb, destination).check().error(), error)
            << fb.width << " at " << destination.x1;
}

TEST(Primary, IsSwitchedOffAtOnceAndResetWhenItReturns)
{
    Rig rig{"gxl"};
    ASSERT_OK(rig.display().commit().hide(rig.primary()).start());
    EXPECT_EQ(rig.io()[0x7498], 0x80u);
    rig.io().clear_log();
    ASSERT_OK(rig.display().wait_for_flips());
    // The vsync that ends the commit must not write OSD1's words for a plane that has been hidden.
    EXPECT_THAT(rig.io().writes_to(0x6840), IsEmpty());

    ASSERT_OK(rig.showing(rig.primary(), {1920, 1080}).apply());
    ASSERT_OK(rig.showing(rig.primary(), {1920, 1080}).apply());
    // The log covers both shows, yet the 1 and the 0 appear once: the show after the hiding resets
    // the plane, and the next one, finding it on, does not.
    EXPECT_THAT(rig.io().writes_to(0x6804), ElementsAre(1, 0));
    EXPECT_THAT(rig.io().writes_to(0x6b6c), SizeIs(50));
    EXPECT_EQ(rig.io()[0x7498], 0x1080u);
}

TEST(Afbc, IsOfferedByGenerationAndFormat)
{
    struct Case {
        u32 format;
        u64 modifier;
        bool on_gxm;
        bool on_g12a;
    };
    // Some refused rows lie a single bit from one that is offered: g12a takes AR24 with 0x61 but
    // not with 0x71, and AB24 with 0x72 but not with 0x172.
    const Case cases[] = {
        {fourcc("AB24"), 0x51, true, false},  {fourcc("XB24"), 0x71, true, true},
        {fourcc("AR24"), 0x71, false, false}, {fourcc("AR24"), 0x61, false, true},
        {fourcc("AB24"), 0x72, false, true},  {fourcc("RG16"), 0x42, false, true},
        {fourcc("RG24"), 0x52, false, false}, {fourcc("XB24"), 0x52, false, true},
        {fourcc("XR24"), 0x62, false, true},  {fourcc("AB24"), 0x172, false, false},
        {fourcc("AB24"), 0x12, false, false},
    };
    for (const std::string& generation : generations) {
        Rig rig{generation};
        for (const Case& test : cases) {
            // For gxbb and gxl neither half can hold, so each row must be refused there. accepts()
            // is false both when the framebuffer cannot be made and when the commit's check fails.
            const bool offered =
                (generation == "gxm" && test.on_gxm) || (generation == "g12a" && test.on_g12a);
            EXPECT_EQ(rig.accepts(rig.primary(), test.format, afbc | test.modifier), offered)
                << generation << std::hex << " " << test.modifier;
        }
    }
}

TEST(Afbc, G12aDecodesThroughRdma)
{
    Rig rig{"g12a"};
    ASSERT_OK(rig.showing(rig.primary(), {1920, 1080, fourcc("AB24"), afbc | 0x72}).apply());
    // The replayed list is compared whole and in order. The height is rounded up from 1080 to 1088
    // while the last line shown stays 1079, and a line takes 1920 * 4 = 7680 bytes, which OSD1
    // counts as 480 words of 16 bytes.
    const Words frame = {{0x6804, 0x280000}, {0x6804, 0},    {0xe848, 0x10305}, {0xe840, 0x1000'0000},
                         {0xe844, 0},        {0xe84c, 1920}, {0xe850, 1088},    {0xe854, 0},
                         {0xe858, 1919},     {0xe85c, 0},    {0xe860, 1079},    {0xe864, 0x1000000},
                         {0xe868, 0},        {0xe86c, 7680}, {0xe80c, 15},      {0xe81c, 1},
                         {0xe814, 1}};
    EXPECT_EQ(rig.vpu().last_replay(), frame);
    EXPECT_TRUE(holds(rig.io(), {{0x6840, 0x80300005},
                                 {0x68b4, 0x3fc2},
                                 {0x686c, 0x40400500},
                                 {0x6850, 0x1000000},
                                 {0x6854, 480},
                                 {0x68bc, 0x80001234},
                                 {0x6838, 0x10}}));

    // At two bytes a pixel a line takes 2732 bytes, or 170.75 words of 16 bytes. OSD1 gets 172, so
    // the rounding goes beyond the next whole word.
    ASSERT_OK(rig.showing(rig.primary(), {1366, 768, fourcc("RG16"), afbc | 0x61}).apply());
    EXPECT_THAT(rig.vpu().last_replay(), SizeIs(17));
    EXPECT_TRUE(
        holds(rig.io(),
              {{0xe848, 0x200}, {0xe86c, 2732}, {0x686c, 0x40400200}, {0x6854, 172}, {0x68bc, 0x80003214}}));

    // Nobody waits for a vblank now, yet they go on until a linear buffer is shown.
    const u64 vblanks = rig.display().vblanks(rig.crtc());
    // Six frames at 60 Hz take 100 ms, so this sleep covers six vblanks.
    host::sleep_for(101ms);
    EXPECT_EQ(rig.display().vblanks(rig.crtc()), vblanks + 6);
    ASSERT_OK(rig.showing(rig.primary(), {1920, 1080}).apply());
    EXPECT_TRUE(
        holds(rig.io(), {{0xe81c, 0}, {0x6838, 0}, {0x68bc, 0x3214}, {0x6840, 0x300001}, {0x6db8, 0}}));
}

TEST(Afbc, G12aDecodesEachOfItsFormats)
{
    // The decoder's format code and line in bytes, the block mode in OSD1's word, OSD1's line in 128-bit
    // words, and the flag of the formats without alpha as it is after the commit: in this order, the two
    // formats that leave the flag as it was meet it both set and clear.
    struct Case {
        u32 format;
        u64 modifier;
        u32 code, line_bytes, block_mode, osd1_line;
        bool without_alpha;
    };
    // RG24's line of 5760 bytes would be 360 words, but OSD1 gets 480, as for four bytes a pixel.
    // RG16 gets 3840 / 16 = 240.
    const Case cases[] = {
        {fourcc("XB24"), 0x71, 0x305, 7680, 0x500, 480, true},
        {fourcc("RG24"), 0x42, 0x10004, 5760, 0x700, 480, true},
        {fourcc("AR24"), 0x42, 0x10005, 7680, 0x500, 480, false},
        {fourcc("RG16"), 0x62, 0x10200, 3840, 0x200, 240, false},
        {fourcc("XR24"), 0x62, 0x10205, 7680, 0x500, 480, true},
        {fourcc("AB24"), 0x61, 0x205, 7680, 0x500, 480, false},
    };
    // One board serves the whole list, because RG24 and RG16 are expected to keep the flag that
    // the commit before them left.
    Rig rig{"g12a"};
    for (const Case& test : cases) {
        SCOPED_TRACE(host::format("%.4s %#llx", reinterpret_cast<const char*>(&test.format),
                                  static_cast<unsigned long long>(test.modifier)));
        ASSERT_OK(rig.showing(rig.primary(), {1920, 1080, test.format, afbc | test.modifier}).apply());
        EXPECT_TRUE(holds(rig.io(), {{0xe848, test.code},
                                     {0xe86c, test.line_bytes},
                                     {0x686c, 0x40400000 | test.block_mode},
                                     {0x6854, test.osd1_line},
                                     {0x68b4, 0x3fc2 | (test.without_alpha ? 0x4000U : 0)}}));
    }
}

TEST(Afbc, WritesThatOverflowTheRdmaListStillReachTheirRegisters)
{
    Rig rig{"g12a"};
    ASSERT_OK(rig.showing(rig.primary(), {1920, 1080, fourcc("AB24"), afbc | 0x72}).apply());
    meson::amlvpu_priv& priv = rig.priv();
    host::expect_log("meson_rdma_writel: overflow");
    rig.io().clear_log();

    // Twelve entries each.
    for (int frame = 0; frame < 43; ++frame)
        priv.afbcd_ops->setup(priv);
    // The loop has asked for 43 * 12 = 516 entries, and the list holds 512. The first 42 frames
    // fill 504, so the last one gets eight in, and its final four, of which 0xe86c is the last,
    // find the list full.
    priv.afbcd_ops->enable(priv);
    EXPECT_THAT(rig.vpu().last_replay(), SizeIs(512));
    // Of these, 42 fit in the list. The 43rd has to go to the register directly.
    EXPECT_THAT(rig.io().writes_to(0xe86c), SizeIs(43));
    EXPECT_EQ(host::times_logged("overflow"), 1u);
}

TEST(Afbc, GxmDecodesDirectly)
{
    Rig rig{"gxm"};
    const auto show = [&](u32 width, u64 modifier) {
        const host::FramebufferDescription fb{width, 1080, fourcc("XB24"), modifier, 0x1234'5000};
        return rig.showing(rig.primary(), fb, rectangle(0, 0, 1920, 1080), source_rectangle(0, 0, 512, 1080))
            .apply();
    };

    ASSERT_OK(show(1920, afbc | 0x71));
    EXPECT_TRUE(holds(rig.io(), {{0xc680, 0x8100},
                                 {0xc684, 0x3043475},
                                 {0xc688, 1920 << 16 | 1080},
                                 {0xc68c, 0x1234500},
                                 {0xc690, 0x1234500},
                                 {0xc694, 0xe4345000},
                                 {0xc698, 512},
                                 {0xc6a4, 1919},
                                 {0xc6a8, 1079},
                                 {0x681c, 0xff9000},
                                 {0x68b4, 0xffc0}}));
    // 0xc698 follows the buffer's width and not the source's, which stays 512: it is a quarter of
    // the width, rounded up to a power of two. 512 gives 128, 513 gives 256, and 2560 gives 640
    // and so 1024, just as 1920 gave 480 and so 512 above.
    for (const auto [width, length] : {std::pair{512u, 128u}, {513u, 256u}, {2560u, 1024u}}) {
        ASSERT_OK(show(width, afbc | 0x51));
        EXPECT_TRUE(holds(rig.io(), {{0xc684, 0x3043435}, {0xc698, length}}));
    }
    // Its other format differs only in OSD1's flag of the formats without alpha.
    ASSERT_OK(rig.showing(rig.primary(), {1920, 1080, fourcc("AB24"), afbc | 0x71}).apply());
    EXPECT_TRUE(holds(rig.io(), {{0xc680, 0x8100}, {0x686c, 0x408508}, {0x68b4, 0xbfc0}}));

    // The bits that decoding had set, 0x100 in 0xc680 and 0x8000 in 0x68b4, must be cleared again,
    // while 0x4000 stays because XB24 has no alpha.
    ASSERT_OK(show(1920, DRM_FORMAT_MOD_LINEAR));
    EXPECT_TRUE(holds(rig.io(), {{0xc680, 0x8000}, {0x681c, 0xff0000}, {0x68b4, 0x7fc0}}));
}

} // namespace
} // namespace vestrel::test
