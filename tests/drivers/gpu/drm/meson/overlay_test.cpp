// The video overlay: formats, clipping and scaling, and compressed frames.
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

// The top byte of a DRM modifier names the vendor. The tests put the layout in the low byte and
// the options in the byte above: 0x102 is layout 2 with option 1.
constexpr u64 fbc = 0x0a00000000000000;
constexpr host::FramebufferDescription nv12_2160p{3840, 2160, fourcc("NV12")};

// Both values must fit in 16 bits. Registers differ in which half holds the start: range(1919, 0)
// has the last column high, range(101, 499) the first.
constexpr u32 range(u32 high, u32 low)
{
    return high << 16 | low;
}

TEST(Overlay, ShowsAFrameOneToOne)
{
    const Words fetch = {{0x6940, 0x18480043},     {0x69a0, 0x310c11},       {0x69a4, range(1920, 960)},
                         {0x6944, 0x424241},       {0x6948, 0x424241},       {0x694c, range(1919, 0)},
                         {0x695c, range(1919, 0)}, {0x6950, range(1079, 0)}, {0x6960, range(1079, 0)},
                         {0x6954, range(959, 0)},  {0x6964, range(959, 0)},  {0x6958, range(539, 0)},
                         {0x6968, range(539, 0)}};
    const Words scaler = {{0x7464, 0x78404}, {0x7408, 1080},      {0x7470, 1919},
                          {0x7474, 1079},    {0x7478, 1919},      {0x747c, range(540, 1079)},
                          {0x7444, 1919},    {0x7448, 1919},      {0x744c, 0x1000000},
                          {0x7404, 1920},    {0x7480, 1920},      {0x7418, range(1079, 1079)},
                          {0x741c, 1079},    {0x7420, 0x1000000}, {0x7438, 0},
                          {0x7434, 0x2424},  {0x7460, 0x240000},  {0x740c, 0x42}};

    // On g12a the fetch registers lie 0x5ec0 higher while the scaler's stay in place, so only the
    // former take the offset.
    for (const auto& [generation, offset, shown, hidden] :
         {std::tuple{"gxbb", 0u, Write{0x7498, 0x10005480}, Write{0x7498, 0x10001080}},
          {"g12a", 0x5ec0u, Write{0x77ec, 0x10111}, Write{0x77ec, 0}}}) {
        SCOPED_TRACE(generation);
        Rig rig{generation};
        ASSERT_OK(rig.showing(rig.overlay(), {1920, 1080, fourcc("NV12")}).apply());
        // Each fetch word is expected in two register sets, 0x80 apart.
        for (const auto& [reg, word] : fetch)
            EXPECT_TRUE(holds(rig.io(), {{reg + offset, word}, {reg + offset + 0x80, word}}));
        EXPECT_TRUE(holds(rig.io(), scaler));
        EXPECT_TRUE(holds(rig.io(), {{0x69b4 + offset, 1}, shown}));
        EXPECT_EQ(rig.canvas(1), (Canvas{0x1000'0000, 1920, 1080, 7}));
        // Chroma directly follows the 1920 * 1080 bytes of luma and has half its lines. With only
        // two planes, canvas 3 stays empty.
        EXPECT_EQ(rig.canvas(2), (Canvas{0x1000'0000 + 1920 * 1080, 1920, 540, 7}));
        EXPECT_EQ(rig.canvas(3), Canvas{});

        ASSERT_OK(rig.display().commit().hide(rig.overlay()).apply());
        EXPECT_TRUE(holds(rig.io(), {hidden}));
    }
}

TEST(Overlay, EncodesEachFormat)
{
    struct Case {
        u32 format, mode, canvases, chroma_order, format_word;
        /// Of the third plane.
        u32 lines;
    };
    // The canvases word has one byte per plane, luma lowest, and repeats the last canvas for a
    // format with fewer planes. The 362 lines make rounding visible: halved they are 181,
    // quartered 90.5, which becomes 91.
    const Case cases[] = {
        {fourcc("YUYV"), 0x4000, 0x414141, 0, 0x310c21, 0}, {fourcc("NV21"), 2, 0x424241, 2, 0x310c11, 0},
        {fourcc("YU24"), 2, 0x434241, 0, 0, 362},           {fourcc("YU16"), 2, 0x434241, 0, 0x310c21, 362},
        {fourcc("YU12"), 2, 0x434241, 0, 0x310c11, 181},    {fourcc("YU11"), 2, 0x434241, 0, 0x510c21, 362},
        {fourcc("YUV9"), 2, 0x434241, 0, 0x510c11, 91},
    };
    Rig rig{"gxl"};
    for (const Case& test : cases) {
        ASSERT_OK(rig.showing(rig.overlay(), {640, 362, test.format}).apply());
        EXPECT_TRUE(holds(rig.io(), {{0x6940, 0x18480041 | test.mode},
                                     {0x6944, test.canvases},
                                     {0x69b4, test.chroma_order},
                                     {0x69a0, test.format_word}}));
        EXPECT_EQ(rig.canvas(3).height, test.lines);
    }
}

TEST(Overlay, ClipsAndScales)
{
    struct Case {
        const char* name;
        drm_rect source;
        drm_rect destination;
        Words words;
        u8 vic = 16;
    };
    // Ratios in 0x744c have 24 fraction bits: 3840 / 1920 gives 0x2000000. For 1920 / 400 = 4.8
    // the value is rounded up at 18 bits, 1258291.2 to 1258292, then shifted by 6. Clipping cuts
    // the source along with the destination: at twofold enlargement, 200 columns and 100 lines off
    // the screen skip 100 and 50 in the source, which leaves 960 - 100 = 860 columns to read.
    const Case cases[] = {
        {"halved",
         source_rectangle(0, 0, 3840, 2160),
         rectangle(0, 0, 1920, 1080),
         {{0x744c, 0x2000000},
          {0x7420, 0x2000000},
          {0x7438, 0x8000},
          {0x7434, 0x2424},
          {0x6950, range(2159, 0)}}},
        {"to less than a quarter",
         source_rectangle(0, 0, 1920, 1080),
         rectangle(100, 50, 400, 240),
         {{0x7438, 0x2000},
          {0x7434, 0x2404},
          {0x744c, 1258292 << 6},
          {0x7470, range(101, 499)},
          {0x7474, range(50, 289)},
          {0x7440, 101},
          {0x7444, range(101, 398)}}},
        {"past the top left",
         source_rectangle(0, 0, 960, 540),
         rectangle(-200, -100, 1920, 1080),
         {{0x694c, range(959, 100)},
          {0x6950, range(539, 50)},
          {0x7470, 1719},
          {0x7474, 979},
          {0x7404, 860},
          {0x7438, 0}}},
        {"cropped, past the bottom right",
         source_rectangle(64, 32, 640, 360),
         rectangle(1600, 900, 640, 360),
         {{0x694c, range(384, 64)},
          {0x6950, range(212, 32)},
          {0x6954, range(192, 32)},
          {0x69a4, range(321, 161)},
          {0x7470, range(1600, 1919)},
          {0x7474, range(900, 1079)}}},
        {"interlaced",
         source_rectangle(0, 0, 1280, 720),
         rectangle(0, 400, 640, 360),
         {{0x7474, range(200, 379)}, {0x741c, 179}, {0x7438, 0}, {0x6970, 8}, {0x69fc, 8}},
         5},
        {"interlaced, past the bottom",
         source_rectangle(0, 0, 640, 360),
         rectangle(0, 900, 640, 360),
         {{0x7474, range(450, 539)}},
         5},
    };
    Rig rig{"gxm"};
    for (const Case& test : cases) {
        ASSERT_OK(rig.set_mode(cea_mode(test.vic)));
        ASSERT_OK(rig.showing(rig.overlay(), nv12_2160p, test.destination, test.source).apply());
        EXPECT_TRUE(holds(rig.io(), test.words)) << test.name;
    }
}

TEST(Overlay, IsOffWhenNoPixelOfItWouldShow)
{
    const drm_rect frame = source_rectangle(0, 0, 640, 360);
    // In turn: just past the right edge, just above the top, no width, no height, and a source of
    // half a pixel, 0x8000 in 16.16 fixed point.
    const std::pair<drm_rect, drm_rect> cases[] = {
        {frame, rectangle(1920, 0, 640, 360)},
        {frame, rectangle(0, -360, 640, 360)},
        {frame, rectangle(10, 10, 0, 360)},
        {frame, rectangle(10, 10, 640, 0)},
        {{0, 0, 0x8000, 0x8000}, rectangle(10, 10, 2, 2)},
    };
    Rig rig{"gxl"};
    for (const auto& [source, destination] : cases) {
        // The overlay is lit first, so the second commit has to clear the bits; they are not
        // merely still unset.
        ASSERT_OK(rig.showing(rig.overlay(), nv12_2160p).apply());
        ASSERT_OK(rig.showing(rig.overlay(), nv12_2160p, destination, source).apply());
        EXPECT_EQ(rig.io()[0x7498] & 0x4400, 0u);
    }
}

TEST(Overlay, NeitherLayerComesBackWithTheCrtcUnlessItIsAskedFor)
{
    // 0xc800 is the first fetch register, 0x6940, plus g12a's offset of 0x5ec0.
    const std::tuple<const char*, Words, Words> cases[] = {
        {"gxl", {{0x7498, 0x10005480}}, {{0x7498, 0x10000080}}},
        {"g12a", {{0x77ec, 0x10111}, {0x77f4, 0x100300}}, {{0x77ec, 0}, {0xc800, 0}, {0x77f4, 0x100000}}},
    };
    for (const auto& [generation, both, neither] : cases) {
        SCOPED_TRACE(generation);
        Rig rig{generation};
        ASSERT_OK(rig.showing(rig.overlay(), nv12_2160p).apply());
        // A change of mode keeps both layers. Only the full turn-off loses them, as the commit
        // that lights the CRTC again names no plane.
        ASSERT_OK(rig.set_mode(cea_mode(31)));
        EXPECT_TRUE(holds(rig.io(), both));

        ASSERT_OK(rig.display().turn_off(rig.crtc()));
        ASSERT_OK(rig.display().commit().light(rig.crtc(), rig.connector(), mode_1080p60).apply());
        EXPECT_TRUE(holds(rig.io(), neither));
    }
}

TEST(Overlay, RefusesWhatItCannotShow)
{
    Rig rig{"gxl"};
    EXPECT_TRUE(rig.accepts(rig.overlay(), fourcc("YU08"), fbc | 0x102));
    // Refused in turn: ten bits uncompressed, NV12 compressed, layout 3, option 2, another
    // vendor's modifier, and RGB.
    EXPECT_FALSE(rig.accepts(rig.overlay(), fourcc("YU10"), DRM_FORMAT_MOD_LINEAR));
    EXPECT_FALSE(rig.accepts(rig.overlay(), fourcc("NV12"), fbc | 0x1));
    EXPECT_FALSE(rig.accepts(rig.overlay(), fourcc("YU10"), fbc | 0x3));
    EXPECT_FALSE(rig.accepts(rig.overlay(), fourcc("YU10"), fbc | 0x201));
    EXPECT_FALSE(rig.accepts(rig.overlay(), fourcc("YU10"), 0x0800000000000001));
    EXPECT_FALSE(rig.accepts(rig.overlay(), fourcc("XR24"), DRM_FORMAT_MOD_LINEAR));

    // Shrinking by exactly 5 passes, 2160 / 432, while 2160 / 431 is just over. The last check
    // enlarges 380 columns to the screen's 1920, a factor of 5.05.
    EXPECT_OK(rig.showing(rig.overlay(), nv12_2160p, rectangle(0, 0, 768, 432)).check());
    EXPECT_EQ(rig.showing(rig.overlay(), nv12_2160p, rectangle(0, 0, 768, 431)).check().error(),
              Error::erange);
    EXPECT_EQ(rig.showing(rig.overlay(), {380, 216, fourcc("NV12")}).check().error(), Error::erange);
}

TEST(Overlay, DecodesCompressedFrames)
{
    constexpr u32 start = 0x1000'0000;
    // Addresses are stored in units of 16 bytes. The frame is 60 blocks of 64 columns by 68 of 32
    // lines (67.5 rounded up), and 0x6b98 points behind them: 4096 bytes a block, or 3072 with
    // option 1. In layout 2 it points at the start of the buffer and 0x6b9c is 0.
    const std::tuple<u32, u64, Words> cases[] = {
        {fourcc("YU10"),
         0x001,
         {{0x6b84, 0x308aa00},
          {0x6b8c, 0x3ff80200},
          {0x6b98, (start + 68 * 60 * 4096) >> 4},
          {0x6b9c, start >> 4}}},
        {fourcc("YU08"),
         0x101,
         {{0x6b84, 0x13088000}, {0x6b8c, 0x3ff20080}, {0x6b98, (start + 68 * 60 * 3072) >> 4}}},
        {fourcc("YU08"), 0x002, {{0x6b84, 0x23088000}, {0x6b98, start >> 4}, {0x6b9c, 0}}},
    };
    // Lines 6 to 2005 and columns 0 to 3809, in blocks of 32 by 4.
    const drm_rect source = source_rectangle(0, 6, 3810, 2000);
    const Words geometry = {{0x6b80, 0x1700},
                            {0x6b88, range(3840, 2004)},
                            {0x6ba0, range(3840, 2004)},
                            {0x6bb0, range(3840, 1920)},
                            {0x6bb4, 119},
                            {0x6bb8, range(1, 501)},
                            {0x6bbc, 3809},
                            {0x6bc0, range(2, 2001)},
                            {0x6bc4, 1002}};

    for (const auto& [generation, decoded] :
         {std::pair{"gxl", Write{0x6818, 0x100000}}, {"g12a", Write{0x6828, 0x1400}}}) {
        Rig rig{generation};
        for (const auto& [format, modifier, words] : cases) {
            const host::FramebufferDescription fb{3840, 2160, format, fbc | modifier, start, 3840};
            ASSERT_OK(rig.showing(rig.overlay(), fb, rectangle(0, 0, 1905, 1000), source).apply());
            EXPECT_TRUE(holds(rig.io(), words));
            EXPECT_TRUE(holds(rig.io(), geometry));
            EXPECT_TRUE(holds(rig.io(), {decoded}));
        }
        EXPECT_EQ(rig.canvas(1), Canvas{});

        // Going back to a linear frame must switch the decoder off again.
        ASSERT_OK(rig.showing(rig.overlay(), nv12_2160p).apply());
        EXPECT_TRUE(holds(rig.io(), {{0x6b80, 0}, {decoded.offset, 0}}));
    }
}

// The vsync handler writes the overlay's words itself, from the flags that the flush raises: a frame that
// begins anywhere in a commit that moves the overlay completes it only with the new frame on the canvas.
TEST(Overlay, CompletesACommitOnlyAtAFrameThatShowsIt)
{
    Rig rig{"gxl"};
    ASSERT_OK(rig.showing(rig.overlay(), {1920, 1080, fourcc("NV12")}).apply());
    u64 address = 0x1000'0000;
    expect_a_frame_at_each_step(
        rig, rig.crtc(),
        [&] {
            // Each commit moves the frame by 16 MiB, so the address in canvas 1 tells which commit
            // a frame shows.
            address += 0x100'0000;
            return rig.showing(rig.overlay(), {1920, 1080, fourcc("NV12"), DRM_FORMAT_MOD_LINEAR, address})
                .start();
        },
        [&](sim::Board&) -> u64 { return rig.canvas(1).address; });
}

} // namespace
} // namespace vestrel::test
