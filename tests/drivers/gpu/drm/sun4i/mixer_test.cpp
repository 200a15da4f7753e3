// awblender: the blender, the planes, their scalers and their colour conversion.
#include "drivers/gpu/drm/sun4i/awblender/coefficients.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

using namespace kernel::sun4i;

// Framebuffers made by show() lie here, so that address registers can be expected as this plus an
// offset.
constexpr u32 buffer = 0x5000'0000;
// Sizes are held as height - 1 in the upper half of a word and width - 1 in the lower, so this one
// reads 0x0437077f (1079 and 1919) in the tests below.
constexpr drm_rect full_screen = rectangle(0, 0, 1920, 1080);
const std::string de2 = "sun50i-a64-de2-mixer-0", de3 = "sun50i-h6-de3-mixer-0",
                  de33 = "sun50i-h616-de33-mixer-0";

struct Picture {
    u32 format;
    u32 width;
    u32 height;
    // Left empty, the whole buffer is shown. Otherwise the rectangle is in 16.16 fixed point:
    // 0x18000 is 1.5 pixels. source_rectangle() takes whole pixels instead.
    std::optional<drm_rect> source = {};
};

/// Any mixer, running at 1080p. The board has the windows of all generations.
class MixerRig : public Rig {
public:
    // The chip has to be chosen before light() brings the drivers up. The mode set afterwards
    // gives the blender the output size of full_screen.
    explicit MixerRig(const std::string& chip) : Rig("lvds")
    {
        make_compatible("mixer0", chip);
        must(light().set_mode(first_display().connector(), mode_1080p60));
    }

    // Makes a framebuffer for the picture and commits it to one plane. The edit runs after the
    // plane's state is filled in, so it can override that, for instance with another alpha or
    // zpos. The result is that of the commit; a failure to make the framebuffer ends in must() and
    // is not mistaken for a refusal by the plane.
    Result<> show(
        size_t plane, const Picture& picture, drm_rect destination,
        const std::function<void(drm_plane_state&)>& edit = [](drm_plane_state&) {})
    {
        const host::Display display = first_display();
        const auto fb = must(display.framebuffer({picture.width, picture.height, picture.format, 0, buffer}));
        drm_plane& target = display.plane(plane);
        return display.commit()
            .show(target, display.crtc(), *fb, destination, picture.source)
            .edit(target, edit)
            .apply();
    }

    // Looks at what the registers of the layers hold now. Tests that care how often a register was
    // written ask writes_to() instead.
    void expect(const std::vector<sim::Write>& words) { EXPECT_TRUE(holds(mixer().layers, words)); }

    // Checks consecutive registers, 4 bytes apart. A span shorter than the hardware's run checks
    // just its beginning: four words at 0xfa060 end with the one at 0xfa06c.
    void expect_run(u32 offset, std::span<const u32> words)
    {
        for (u32 i = 0; i < words.size(); ++i)
            expect({{offset + 4 * i, words[i]}});
    }
};

// The tables hold 15 sets of equal length, one after another, and a larger step between source
// pixels picks a later set. With 480 words a set would have 32, and set 4 would begin at word 128.
std::span<const u32> filter_set(CoefficientTable table, size_t set)
{
    return table.subspan(set * table.size() / 15, table.size() / 15);
}

TEST(Mixer, EachChipHasItsPlanesClockAndLimits)
{
    /// The scaler of the primary plane, if it has one: the first UI scaler, but the VI one on the D1's mixer
    /// 1, which has no UI channel.
    struct Chip {
        std::string name;
        // primary is the index of the primary plane. Planes with an index below scaling_planes can
        // scale; those from there on refuse to with erange.
        size_t planes, primary, scaling_planes;
        u64 mhz;
        u32 first_channel, converter, line_limit, primary_scaler;
        bool vi_alpha_in_fcc;
    };
    const Chip chips[] = {
        {"sun8i-a83t-de2-mixer-0", 4, 1, 4, 504, 0x2000, 0xaa050, 2048, 0x40000, true},
        {"sun8i-a83t-de2-mixer-1", 2, 1, 2, 504, 0x2000, 0xa0000, 2048, 0x40000, true},
        {"sun8i-h3-de2-mixer-0", 4, 1, 4, 432, 0x2000, 0xaa050, 2048, 0x40000, true},
        {"sun8i-r40-de2-mixer-0", 4, 1, 4, 297, 0x2000, 0xaa050, 2048, 0x40000, true},
        {"sun8i-r40-de2-mixer-1", 2, 1, 2, 297, 0x2000, 0xa0000, 2048, 0x40000, true},
        {"sun8i-v3s-de2-mixer", 3, 2, 2, 150, 0x2000, 0xaa050, 1024, 0, false},
        {"sun20i-d1-de2-mixer-0", 2, 1, 2, 297, 0x2000, 0xaa050, 2048, 0x40000, true},
        {"sun20i-d1-de2-mixer-1", 1, 0, 1, 297, 0x2000, 0xa0000, 1024, 0x20000, true},
        {de2, 4, 1, 4, 297, 0x2000, 0xaa050, 4096, 0x40000, true},
        {"sun50i-a64-de2-mixer-1", 2, 1, 2, 297, 0x2000, 0xa0000, 2048, 0x40000, true},
        {de3, 4, 1, 4, 600, 0x1000, 0x900, 4096, 0x28000, false},
        {de33, 4, 1, 1, 600, 0x1000, 0xaa050, 4096, 0, false},
    };
    for (const Chip& chip : chips) {
        SCOPED_TRACE(chip.name);
        MixerRig rig{chip.name};
        const host::Display display = first_display();
        ASSERT_EQ(drm_planes(display.drm()).size(), chip.planes);
        EXPECT_EQ(display.crtc().primary, &display.plane(chip.primary));
        EXPECT_EQ(rig.clock("mixer0_mod").rate(), chip.mhz * 1'000'000);

        // 64x64 over the whole screen forces each plane to scale, so planes without a scaler give
        // themselves away.
        for (size_t plane = 0; plane < chip.planes; ++plane)
            EXPECT_EQ(rig.show(plane, {fourcc("XR24"), 64, 64}, full_screen).error(),
                      plane < chip.scaling_planes ? Error::none : Error::erange);
        if (chip.primary_scaler)
            rig.expect({{chip.primary_scaler, 0x11}});
        // Asks for the history of writes, since a register that was never touched could hold the
        // same value as one set on purpose.
        EXPECT_EQ(rig.mixer().layers.writes_to(0xaa090).empty(), !chip.vi_alpha_in_fcc);

        // 5000 is wider than the limit of each chip in the table. The register takes the reduced
        // width in its upper half and the original in its lower: for a limit of 2048 that is
        // 0x08001388. NV12 also needs the converter switched on.
        ASSERT_OK(rig.show(0, {fourcc("NV12"), 5000, 16}, full_screen));
        rig.expect({{chip.first_channel + 0xf0, chip.line_limit << 16 | 5000}, {chip.converter, 1}});
    }
}

TEST(Mixer, StartsFromClearedRegisters)
{
    struct Generation {
        std::string chip;
        u32 blender;
        // cleared are offsets that must be written with zero exactly once, kept are offsets that
        // must not be written. For the first two chips the pair 0x5ffc and 0x6000, or 0x2ffc and
        // 0x3000, pins the end of the cleared range to the word.
        std::vector<u32> cleared, kept;
    };
    const Generation generations[] = {
        {de2, 0x1000, {0x4, 0x5ffc, 0xa0000, 0xaa000, 0xb0000}, {0x6000}},
        {de3, 0x800, {0x4, 0x2ffc, 0x70000, 0x72000, 0xd8000}, {0x3000}},
        {de33, 0x1000, {}, {0x4}},
    };
    for (const auto& [chip, base, cleared, kept] : generations) {
        SCOPED_TRACE(chip);
        MixerRig rig{chip};
        const sim::AllwinnerMixer& mixer = rig.mixer();
        for (const u32 offset : cleared)
            EXPECT_THAT(mixer.layers.writes_to(offset), ElementsAre(0)) << offset;
        for (const u32 offset : kept)
            EXPECT_THAT(mixer.layers.writes_to(offset), ElementsAre()) << offset;

        // The blender may sit in a window of its own; otherwise its registers are among those of
        // the layers. The base differs too, so the offsets are given relative to it. No plane has
        // been shown yet, so this is the state after the mode was set.
        EXPECT_TRUE(holds(mixer.display ? *mixer.display : mixer.layers, {{base + 0x04, 0xff000000},
                                                                          {base + 0x88, 0xff000000},
                                                                          {base + 0x8c, 0x0437077f},
                                                                          {base + 0x90, 0x03010301},
                                                                          {base + 0x9c, 0x03010301},
                                                                          {base + 0xa0, 0},
                                                                          {base + 0xfc, 0}}));
        // Where there is a separate top window it takes the enable bit and the size, and the size
        // moves from 0x0c to 0x08. The layers must then see no write at 0x08.
        if (mixer.top) {
            EXPECT_TRUE(holds(*mixer.top, {{0x00, 1}, {0x08, 0x0437077f}, {0x0c, 1}}));
            EXPECT_THAT(mixer.layers.writes_to(0x08), ElementsAre());
        } else {
            rig.expect({{0x00, 1}, {0x0c, 0x0437077f}});
        }
    }
}

// Plane 0 is shown on top, plane 3 at the bottom. Plane 2 ranks between them but lies off the
// screen, and plane 1 is disabled, so two pipes remain, listed from the bottom up.
TEST(Mixer, StacksVisiblePlanesByRankOnEveryGeneration)
{
    for (const std::string& chip : {de2, de3, de33}) {
        SCOPED_TRACE(chip);
        MixerRig rig{chip};
        const Picture picture{fourcc("XR24"), 100, 50};
        ASSERT_OK(first_display().disable_plane(first_display().plane(1)));
        ASSERT_OK(rig.show(0, picture, rectangle(10, 20, 100, 50), [](auto& state) { state.zpos = 3; }));
        ASSERT_OK(rig.show(2, picture, rectangle(5000, 0, 100, 50), [](auto& state) { state.zpos = 2; }));
        // Cut at the left and bottom edges: 100 - 30 = 70 pixels by 1080 - 1070 = 10 lines are
        // left. The address moves on by the 30 hidden pixels of 4 bytes each.
        ASSERT_OK(rig.show(3, picture, rectangle(-30, 1070, 100, 50), [](auto& state) { state.zpos = 0; }));
        // The picture is read after a vblank, when the commits have reached the screen.
        ASSERT_OK(first_display().wait_for_vblanks(first_display().crtc()));

        EXPECT_THAT(rig.mixer().picture(),
                    ElementsAre(sim::AllwinnerMixer::Pipe{0, 1070, 70, 10, buffer + 30 * 4},
                                sim::AllwinnerMixer::Pipe{10, 20, 100, 50, buffer}));
        // Ranks 0, 2 and 3 close up to 0, 1 and 2, and the plane off the screen keeps its place.
        // Bits 8 and 10 of 0x501 are therefore set and bit 9 is not. In 0x003 the lowest digit
        // routes channel 3 to pipe 0, the third routes channel 0 to pipe 2.
        if (chip == de2)
            rig.expect({{0x1000, 0x501}, {0x1080, 0x003}, {0x3000, 0}, {0x4000, 0}});
    }
}

TEST(Mixer, AFlipShowsWhenItsEventComes)
{
    Rig rig{"rgb"};
    const host::Display display = rig.light();
    const auto fb = must(display.framebuffer({.width = 800, .height = 480, .address = buffer}));

    ASSERT_OK(display.flip(display.crtc(), *fb));
    // The old picture has to stay until the event; a new address at this point would mean that the
    // event comes late.
    EXPECT_NE(rig.mixer().picture().at(0).address, buffer);
    ASSERT_OK(display.wait_for_flips());
    EXPECT_EQ(rig.mixer().picture().at(0).address, buffer);
}

TEST(UiPlane, ScalesForASizeOrAFractionAndOtherwiseNot)
{
    MixerRig rig{de2};
    // 300 / 200 = 1.5 across and 200 / 400 = 0.5 down become steps of 0x180000 and 0x80000, with
    // 20 bits of fraction. The alpha of 0x80ff ends up as 0x80 in the top byte and sets bit 2 as
    // well, which stays clear for an opaque plane. The pitch is 300 pixels of 2 bytes.
    ASSERT_OK(rig.show(2, {fourcc("AR15"), 300, 200}, rectangle(0, 0, 200, 400),
                       [](auto& state) { state.alpha = 0x80ff; }));
    rig.expect({{0x4000, 0x80001005},
                {0x4004, 0x00c7012b},
                {0x4088, 0x00c7012b},
                {0x400c, 600},
                {0x4010, buffer},
                {0x50000, 0x11},
                {0x50040, 0x018f00c7},
                {0x50080, 0x00c7012b},
                {0x50088, 0x180000},
                {0x5008c, 0x80000}});
    // The step of 1.5 across selects set 4.
    rig.expect_run(0x50200, filter_set(lan2coefftab16, 4));

    const drm_rect small = rectangle(0, 0, 100, 100);
    // The size stays the same, but the source begins at 1.5 across and 0.25 down. The whole pixel
    // goes into the address (4 bytes) and the fractions into the scaler's start, 0x80000 and
    // 0x40000, so the scaler has to run.
    ASSERT_OK(rig.show(2, {fourcc("XR24"), 300, 200, rectangle(0x18000, 0x4000, 100 << 16, 100 << 16)}, small,
                       [](auto& state) { state.alpha = 0xffff; }));
    rig.expect({{0x4000, 0xff000401},
                {0x4010, buffer + 4},
                {0x50000, 0x11},
                {0x50090, 0x80000},
                {0x50098, 0x40000}});

    // Without a fraction the address alone can express the offset: two lines of 1200 bytes and one
    // pixel of 4. The scaler must be switched off again after the commit before.
    ASSERT_OK(rig.show(2, {fourcc("XR24"), 300, 200, source_rectangle(1, 2, 100, 100)}, small));
    rig.expect({{0x4010, buffer + 2 * 1200 + 4}, {0x50000, 0}});
}

TEST(UiPlane, FindsItsScalerOnLaterGenerations)
{
    // Starts half a pixel in and keeps its size, so the fraction alone calls for the scaler. On
    // de33 this plane refuses a change of size, but it takes this.
    const Picture shifted{fourcc("XR24"), 300, 200, rectangle(0x8000, 0, 100 << 16, 100 << 16)};
    for (const auto& [chip, scaler] : {std::pair{de3, 0x38000U}, {de33, 0x104000U}}) {
        MixerRig rig{chip};
        ASSERT_OK(rig.show(3, shifted, rectangle(0, 0, 100, 100)));
        rig.expect({{scaler, 0x11}, {scaler + 0x90, 0x80000}, {scaler + 0x44, chip == de33 ? 0xffU : 0}});
    }
}

TEST(Planes, RefuseWhatTheHardwareCannotDo)
{
    MixerRig rig{de2};
    EXPECT_EQ(rig.show(1, {fourcc("YU12"), 64, 64}, full_screen).error(), Error::einval);
    EXPECT_EQ(rig.show(0, {fourcc("P010"), 64, 64}, full_screen).error(), Error::einval);
    // A reduction by exactly 16 is too much; one pixel less in the source is accepted.
    EXPECT_EQ(rig.show(0, {fourcc("XR24"), 1600, 64}, rectangle(0, 0, 100, 64)).error(), Error::erange);
    EXPECT_OK(rig.show(0, {fourcc("XR24"), 1599, 64}, rectangle(0, 0, 100, 64)));
}

/// A format by its four characters, at run time.
u32 fourcc_of(std::string_view name)
{
    // The first character goes into the lowest byte: "XR24" gives 0x34325258. A name of fewer than
    // four characters makes at() throw.
    u32 code = 0;
    for (size_t i = 0; i < 4; ++i)
        code |= u32{static_cast<u8>(name.at(i))} << 8 * i;
    return code;
}

/// A list of formats, written as their names with a space between each two.
std::vector<u32> fourccs(std::string_view names)
{
    std::vector<u32> formats;
    // Steps over four characters and one space. A missing or doubled space would shift the names
    // after it, so literals that are joined across lines must keep the space at their end.
    for (size_t at = 0; at < names.size(); at += 5)
        formats.push_back(fourcc_of(names.substr(at, 4)));
    return formats;
}

TEST(Planes, ShowEveryFormatTheyOfferInItsCodeOnEveryGeneration)
{
    // The codes of the two kinds of format overlap; a neighbour's code swaps red and blue, or U and V.
    struct Code {
        std::string_view name;
        u32 code;
        // Tells the two sets of codes apart: 10 is RG16 among the RGB formats and YU12 among the
        // YUV ones.
        bool yuv = false;
    };
    const Code codes[] = {
        {"AR24", 0},        {"AB24", 1},        {"RA24", 2},        {"BA24", 3},       {"XR24", 4},
        {"XB24", 5},        {"RX24", 6},        {"BX24", 7},        {"RG24", 8},       {"BG24", 9},
        {"RG16", 10},       {"BG16", 11},       {"AR12", 12},       {"XR12", 12},      {"AB12", 13},
        {"XB12", 13},       {"RA12", 14},       {"RX12", 14},       {"BA12", 15},      {"BX12", 15},
        {"AR15", 16},       {"XR15", 16},       {"AB15", 17},       {"XB15", 17},      {"RA15", 18},
        {"RX15", 18},       {"BA15", 19},       {"BX15", 19},       {"AR30", 20},      {"AB30", 21},
        {"RA30", 22},       {"BA30", 23},       {"UYVY", 1, true},  {"VYUY", 3, true}, {"YUYV", 0, true},
        {"YVYU", 2, true},  {"NV16", 4, true},  {"NV61", 5, true},  {"NV12", 8, true}, {"NV21", 9, true},
        {"YU16", 6, true},  {"YU12", 10, true}, {"YU11", 14, true}, {"YV16", 6, true}, {"YV12", 10, true},
        {"YV11", 14, true}, {"P010", 16, true}, {"P210", 18, true},
    };
    constexpr std::string_view ui_formats =
        "AB15 AB12 AB24 AR15 AR12 AR24 BG16 BG24 BA15 BA12 BA24 BX24 RG16 "
        "RG24 RA12 RA15 RA24 RX24 XB24 XR24";
    constexpr std::string_view de2_vi_formats =
        "BG16 BG24 BX12 BX15 BX24 RG16 RG24 RX12 RX15 RX24 XB15 XB12 XB24 XR15 XR12 XR24 NV16 NV12 NV21 NV61 "
        "UYVY VYUY YUYV YVYU YU11 YU12 YU16 YV11 YV12 YV16";
    constexpr std::string_view de3_vi_formats =
        "AB15 AB30 AB12 AB24 AR15 AR30 AR12 AR24 BG16 BG24 BA30 BA15 BA12 BA24 BX24 RG16 RG24 RA30 RA12 RA15 "
        "RA24 RX24 XB24 XR24 NV16 NV12 NV21 NV61 P010 P210 UYVY VYUY YUYV YVYU YU11 YU12 YU16 YV11 YV12 YV16";

    /// Where the first VI and the first UI channel are, and how the VI channel converts YUV: the word that
    /// switches it on, and the first row of the limited BT.709 matrix, by which a swap of U and V shows.
    struct Generation {
        std::string chip;
        u32 vi_channel, ui_channel;
        std::string_view vi_formats;
        bool vi_has_alpha;
        u32 converter, coefficients;
        std::array<u32, 4> red;
    };
    const Generation generations[] = {
        {de2, 0x2000, 0x3000, de2_vi_formats, false, 0xaa050, 0xaa060, {0x4a8, 0, 0x72b, 0xfffc1f99}},
        {de3, 0x1000, 0x1800, de3_vi_formats, true, 0x900, 0x910, {0x2542a, 0, 0x395e2, 0xffc00000}},
        {de33, 0x1000, 0xc1000, de3_vi_formats, true, 0xaa050, 0xaa060, {0x4a8, 0, 0x72b, 0xfffc1f99}},
    };
    const drm_rect unscaled = rectangle(0, 0, 64, 64);

    for (const Generation& generation : generations) {
        MixerRig rig{generation.chip};
        for (const bool vi : {true, false}) {
            const size_t plane = vi ? 0 : 1;
            const std::vector<u32> offered = fourccs(vi ? generation.vi_formats : ui_formats);
            // Compares the order as well as the contents, so the lists above must follow the order
            // in which the driver offers its formats.
            EXPECT_THAT(first_display().plane(plane).formats, testing::ElementsAreArray(offered))
                << generation.chip << (vi ? " VI" : " UI");

            for (const auto& [name, code, yuv] : codes) {
                SCOPED_TRACE(host::format("%s on the %s plane of %s", std::string{name}.c_str(),
                                          vi ? "VI" : "UI", generation.chip.c_str()));
                const Result<> shown = rig.show(plane, {fourcc_of(name), 64, 64}, unscaled);
                // A format that is missing from the plane's list must also be refused when it is
                // shown, which makes the table a test of both.
                if (std::ranges::find(offered, fourcc_of(name)) == offered.end()) {
                    EXPECT_EQ(shown.error(), Error::einval);
                    continue;
                }
                ASSERT_OK(shown);
                // UI channels carry the plane's alpha in the top byte, VI channels just where the
                // generation allows it. VI channels also mark RGB with 0x8000. XR24 thus gives
                // 0x8401 on the VI plane of de2 and 0xff000401 on a UI plane.
                const u32 alpha = !vi || generation.vi_has_alpha ? 0xff000000 : 0;
                const u32 rgb = vi && !yuv ? 0x8000 : 0;
                rig.expect(
                    {{vi ? generation.vi_channel : generation.ui_channel, alpha | rgb | code << 8 | 1}});
                if (!vi)
                    continue;
                // Checked for RGB too, since the converter may still be on from a YUV format shown
                // before.
                rig.expect({{generation.converter, yuv ? 1U : 0}});
                if (yuv) {
                    std::array<u32, 4> red = generation.red;
                    // The three-plane formats with V before U share their twins' codes.
                    if (name == "YV11" || name == "YV12" || name == "YV16")
                        std::swap(red[1], red[2]);
                    // The row is Y, U, V and a constant. For YV12 on de2 it becomes 0x4a8, 0x72b,
                    // 0 and the constant, which undoes the exchange of the two chroma planes.
                    rig.expect_run(generation.coefficients, red);
                }
            }
        }
    }
}

TEST(ViPlane, ScalesNv12ToTheScreen)
{
    MixerRig rig{de2};
    ASSERT_OK(
        rig.show(0, {fourcc("NV12"), 1280, 720}, full_screen, [](auto& state) { state.alpha = 0x40ff; }));
    // This VI channel has no alpha of its own, so 0x40 goes to the register at 0xaa090 and the top
    // byte of 0x2000 stays clear. Both pitches are 1280, as 640 chroma samples take two bytes
    // each, and the chroma plane follows the 1280 * 720 bytes of luma.
    rig.expect({{0x2000, 0x801},
                {0xaa090, 0x40000000},
                {0x2004, 0x02cf04ff},
                {0x20e8, 0x02cf04ff},
                {0x200c, 1280},
                {0x2010, 1280},
                {0x2018, buffer},
                {0x201c, buffer + 1280 * 720},
                {0x20f0, 0},
                {0x20f8, 0}});
    // 1280 / 1920 is 0xaaaa in 16.16 and is then shifted up by 4, hence the zero at the end of
    // 0xaaaa0. Chroma has half the size, 640x360, and half the step. Its vertical start of
    // 0xfffc0000 is -0.25 with 20 bits of fraction.
    rig.expect({{0x20000, 0x11},
                {0x20010, 0},
                {0x20044, 0},
                {0x20040, 0x0437077f},
                {0x20080, 0x02cf04ff},
                {0x20088, 0xaaaa0},
                {0x2008c, 0xaaaa0},
                {0x200c0, 0x0167027f},
                {0x200c8, 0x55550},
                {0x200cc, 0x55550},
                {0x200d0, 0},
                {0x200d8, 0xfffc0000}});

    // Off the screen, the layer is switched off.
    ASSERT_OK(rig.show(0, {fourcc("NV12"), 1280, 720}, rectangle(5000, 0, 1280, 720)));
    rig.expect({{0x2000, 0}});
}

TEST(ViPlane, LoadsTheFiltersOfEachPathAndAxis)
{
    MixerRig rig{de2};
    const drm_rect destination = rectangle(0, 0, 100, 100);

    // Luma is reduced by 3 and 2.5, which selects sets 12 and 10. Chroma is 150x125, so its
    // factors are 1.5 and 1.25 and it uses sets 4 and 2, from bicubic tables.
    ASSERT_OK(rig.show(0, {fourcc("NV12"), 300, 250}, destination));
    rig.expect_run(0x20200, filter_set(lan3coefftab32_left, 12));
    rig.expect_run(0x20300, filter_set(lan3coefftab32_right, 12));
    rig.expect_run(0x20400, filter_set(lan2coefftab32, 10));
    rig.expect_run(0x20600, filter_set(bicubic8coefftab32_left, 4));
    rig.expect_run(0x20700, filter_set(bicubic8coefftab32_right, 4));
    rig.expect_run(0x20800, filter_set(bicubic4coefftab32, 2));

    // RGB has no smaller chroma, so the second path gets the same filters as the first.
    ASSERT_OK(rig.show(0, {fourcc("XR24"), 300, 250}, destination));
    rig.expect_run(0x20600, filter_set(lan3coefftab32_left, 12));
    rig.expect_run(0x20800, filter_set(lan2coefftab32, 10));
}

TEST(ViPlane, FetchesWholeChromaSamplesAndAtLeastOne)
{
    MixerRig rig{de2};
    const drm_rect destination = rectangle(0, 0, 100, 100);

    // The start is moved back to the even position 2, 4 and the width of 101 is rounded up to 102,
    // so that chroma samples are fetched whole. The skipped pixel returns as the scaler's start:
    // 1.0 for luma and 0.5 for chroma, less the 0.25 of the vertical chroma position, which gives
    // 0x40000.
    ASSERT_OK(rig.show(0, {fourcc("NV12"), 200, 200, source_rectangle(3, 5, 101, 100)}, destination));
    rig.expect({{0x2004, 0x00630065},
                {0x20090, 0x100000},
                {0x20098, 0x100000},
                {0x200d0, 0x80000},
                {0x200d8, 0x40000}});
    EXPECT_EQ(host::times_logged("Layer source offset X: 2 Y: 4"), 1U);

    // NV16 halves chroma across but not down: 50 samples by 100 lines.
    ASSERT_OK(rig.show(0, {fourcc("NV16"), 200, 200, source_rectangle(3, 5, 99, 100)}, destination));
    rig.expect({{0x20000, 0x11}, {0x200c0, 0x00630031}, {0x200d0, 0x100000}, {0x200d8, 0}});

    // Luma keeps its size here, with a step of 1.0, but the scaler must run all the same to
    // enlarge the chroma.
    ASSERT_OK(rig.show(0, {fourcc("NV12"), 100, 100}, destination));
    rig.expect({{0x20000, 0x11}, {0x20088, 0x100000}});

    // A single pixel is widened to 2x2, since half of 1 would leave no chroma sample to fetch.
    ASSERT_OK(rig.show(0, {fourcc("NV12"), 200, 200, source_rectangle(0, 0, 1, 1)}, destination));
    rig.expect({{0x2004, 0x00010001}, {0x200c0, 0}});
}

TEST(ViPlane, DropsPixelsAndLinesThatTheScalerCannotTake)
{
    MixerRig rig{de2};
    // 297 MHz can take in 95 % of a line of 3840 for each line shown: 1026 lines.
    ASSERT_OK(rig.show(0, {fourcc("XR24"), 3840, 2160}, full_screen));
    // The width drops from 3840 to 2048 and the height from 2160 to 1026, with the new size in the
    // upper half of each word. The scaler works on what is left: 2048 / 1920 gives 0x111110 and
    // 1026 / 1080 = 0.95 gives 0xf3330.
    rig.expect({{0x2000, 0x8401},
                {0x2004, 0x086f0eff},
                {0x20f0, 0x08000f00},
                {0x20f4, 0x08000f00},
                {0x20f8, 0x04020870},
                {0x20fc, 0x04020870},
                {0x20080, 0x040107ff},
                {0x20088, 0x111110},
                {0x2008c, 0xf3330}});

    // For the one line shown there is time for less than one line of 4096. Two are kept
    // nevertheless, so that chroma still has one line.
    ASSERT_OK(rig.show(0, {fourcc("NV12"), 4096, 8}, rectangle(0, 0, 1920, 1)));
    rig.expect({{0x20f8, 0x00020008}, {0x20080, 0x00010fff}, {0x200c0, 0x000007ff}});

    // Shown at its own size, the picture must clear what the earlier commits left in the scaler
    // and in the reduction registers.
    ASSERT_OK(rig.show(0, {fourcc("XR24"), 1920, 1080}, full_screen));
    rig.expect({{0x20000, 0}, {0x20f0, 0}, {0x20f4, 0}, {0x20f8, 0}, {0x20fc, 0}});
}

TEST(ViPlane, ConvertsColoursOnDe2)
{
    MixerRig rig{"sun8i-v3s-de2-mixer"};
    EXPECT_FALSE(first_display().plane(1).has_alpha_property);

    // Plane 1 is the second VI channel here, with its own scaler at 0x40000 and converter at
    // 0xfa050. The third plane of YV12 lies behind 64 * 64 bytes of luma and 32 * 32 of the first
    // chroma plane.
    ASSERT_OK(rig.show(1, {fourcc("YV12"), 64, 64}, full_screen));
    rig.expect({{0x3000, 0xa01},
                {0x3014, 32},
                {0x3020, buffer + 64 * 64 + 32 * 32},
                {0x40000, 0x11},
                {0xfa050, 1},
                {0xaa090, 0}});
    // V comes first in memory, so the U and V columns are exchanged: 0x72b, the share of V in red,
    // stands second instead of third.
    rig.expect_run(0xfa060, {{0x4a8, 0x72b, 0, 0xfffc1f99, 0x4a8, 0xfffffddf, 0xffffff26, 0x13383, 0x4a8, 0,
                              0x873, 0xfffb7bef}});

    // Full range needs no stretching, so luma counts 0x400, which is 1.0 with 10 bits of fraction.
    // U comes before V again, so 0x59b (1.402) is back in the third place.
    ASSERT_OK(rig.show(1, {fourcc("YU12"), 64, 64}, full_screen, [](auto& state) {
        state.color_encoding = ColorEncoding::bt601;
        state.color_range = ColorRange::full;
    }));
    rig.expect_run(0xfa060, {{0x400, 0, 0x59b, 0xfffd322e}});

    ASSERT_OK(rig.show(1, {fourcc("RG16"), 64, 64}, full_screen));
    // RG16 has the same code as the YUV formats before it; 0x8000 and the switched-off converter
    // tell them apart.
    rig.expect({{0x3000, 0x8a01}, {0xfa050, 0}});
}

TEST(ViPlane, HasBt2020OnDe3Only)
{
    const auto bt2020 = [](drm_plane_state& state) { state.color_encoding = ColorEncoding::bt2020; };
    // Each pass builds and destroys its own rig within the one expression.
    for (const std::string& chip : {de2, de33})
        EXPECT_EQ(MixerRig{chip}.show(0, {fourcc("NV12"), 64, 64}, full_screen, bt2020).error(),
                  Error::einval);

    MixerRig rig{de3};
    ASSERT_OK(rig.show(0, {fourcc("P010"), 64, 64}, full_screen, bt2020));
    // P010 is code 16 with the alpha on top, without the RGB mark. 0x20010 is set for YUV on this
    // chip and must go back to 0 for the RGB format below.
    rig.expect({{0x1000, 0xff001001}, {0x20010, 1}, {0x20044, 0xff}, {0x900, 1}});
    // The matrix has 17 bits of fraction here: 0x2542a is about 1.164, which the other generations
    // write as 0x4a8 with 10 bits.
    rig.expect_run(0x910, {{0x2542a, 0, 0x35b7b, 0xffc00000, 0x2542a, 0xffffa017}});

    ASSERT_OK(rig.show(0, {fourcc("AR30"), 64, 64}, full_screen));
    rig.expect({{0x1000, 0xff009401}, {0x20010, 0}, {0x900, 0}});
}

} // namespace
} // namespace vestrel::test
