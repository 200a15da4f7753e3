/*
 * Runs an LCD controller's display driver on simulated i.MX8MP and i.MX93 boards and compares the
 * registers, clocks, interrupts and log messages with what each step should cause. Two board
 * descriptions feed a shared set of tests, and the tests after them cover this controller in
 * particular. Most of those start from a LitBoard, which lets the test alter the devicetree,
 * brings the display up and then offers its CRTC, plane and controller model. Logs and event lists
 * are emptied just before the step under test, and expected messages and injected failures are set
 * up before the call that triggers them.
 */
#include "platform/host/video/video.h"
#include "sim/hardware/display/hx8279.h"
#include "sim/hardware/nxp/lcdif.h"
#include "tests/support/display_test.h"

namespace vestrel::test {
namespace {

using host::rectangle;
using sim::Write;
using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// More than 32 bits wide, so the high part, 9, and the low part, 0x80000000, land in different
// registers and a lost high part is noticed.
constexpr dma_addr_t high_address = 0x9'8000'0000;

std::vector<bool> clocks_on(sim::Board& board)
{
    return {board.model<sim::Clock>("pix").on(), board.model<sim::Clock>("axi").on(),
            board.model<sim::Clock>("disp_axi").on()};
}

void expect_scanning(sim::Board& board, u32 width, u32 height)
{
    const auto& lcdif = board.model<sim::Lcdif>("lcdif");
    EXPECT_TRUE(lcdif.running());
    EXPECT_TRUE(lcdif.layer().on);
    EXPECT_EQ(lcdif.layer().width, width);
    EXPECT_EQ(lcdif.layer().height, height);
    EXPECT_EQ(lcdif.layer().pitch, width * 4);
}

// The clocks must be off before the registers are wiped. After that, a resume can light the screen
// again only by programming the controller anew, not by relying on what it held before.
void lose_power(sim::Board& board)
{
    EXPECT_THAT(clocks_on(board), Each(false));
    board.model<sim::Lcdif>("lcdif").registers.wipe();
}

/// The layer's last shadow load waits for a vblank too.
constexpr const char* final_vblank_timed_out = "Timed out waiting for final vblank!";

const DisplayBoard imx8mp{
    .name = "imx8mp-hdmi",
    .rebind = {{"lcdif"}, {"bridge", "lcdif"}, {"socket", "bridge", "lcdif"}},
    .expect_lit = [](sim::Board& board) { expect_scanning(board, 1920, 1080); },
    .while_asleep = lose_power,
    .off_without_frames = final_vblank_timed_out,
};

const DisplayBoard imx93{
    .name = "imx93-panels",
    .rebind = {{"lcdif"}, {"panel", "lcdif"}, {"dsi", "lcdif"}},
    .expect_lit =
        [](sim::Board& board) {
            expect_scanning(board, 1200, 1920);
            EXPECT_TRUE(board.model<sim::Hx8279>("panel").showing());
        },
    .while_asleep = lose_power,
    .off_without_frames = final_vblank_timed_out,
};

DISPLAY_BOARD_TESTS(Imx8mp, imx8mp);
DISPLAY_BOARD_TESTS(Imx93, imx93);

/// The i.MX8MP board with its television lit, after `bend` has had its way with the devicetree.
struct LitBoard : TestBoard {
    // The comma expression fixes the order: the base class has built the board, `bend` then edits
    // its devicetree, and only afterwards is the display brought up. An edit made later would miss
    // the probe.
    explicit LitBoard(const std::function<void()>& bend = [] {})
        : TestBoard("imx8mp-hdmi"), display((bend(), bring_up_display(*this)))
    {}

    FramebufferRef screen(u32 format = fourcc("XR24"), dma_addr_t address = high_address) const
    {
        return must(
            display.framebuffer({.width = 1920, .height = 1080, .format = format, .address = address}));
    }

    host::Commit showing(drm_framebuffer& fb) const
    {
        return display.commit().show(plane, crtc, fb, rectangle(0, 0, 1920, 1080));
    }

    // This has to stay the first member. Members are initialised in the order of their
    // declaration, and the CRTC and the plane below are taken from it.
    host::Display display;
    drm_crtc& crtc = display.crtc();
    drm_plane& plane = display.plane(0);
    sim::Lcdif& lcdif = model<sim::Lcdif>("lcdif");
};

TEST(Lcdif, EnablesAndDisablesInOrder)
{
    LitBoard board;
    board.lcdif.registers.clear_log();
    sim::take_events();
    ASSERT_OK(board.display.turn_off(board.crtc));
    // The first write clears bit 31 of the layer's word, 0xc9000000, and keeps the load bit,
    // 0x40000000, so that the switching off is itself latched. The clocks go off in the reverse of
    // the order in which they come on.
    EXPECT_THAT(board.lcdif.registers.writes(),
                ElementsAre(Write{0x214, 0x49000000}, Write{0x010, 0}, Write{0x034, 0}));
    EXPECT_FALSE(board.lcdif.layer().on);
    EXPECT_THAT(sim::take_events(), ElementsAre("pix off", "disp_axi off", "axi off"));

    board.lcdif.registers.clear_log();
    ASSERT_OK(board.display.set_mode(board.display.connector(), mode_1080p60, board.screen().get()));
    EXPECT_THAT(sim::take_events(), ElementsAre("axi on", "disp_axi on", "pix on"));
    // Sizes and timings are pairs of 16 bits: 0x04380780 is 1080 over 1920, 0x00940058 the back
    // porch of 148 over the front porch of 88, and 0x0005002c the sync widths, 5 over 44. The low
    // half of 0x208 is the pitch, 0x1e00 = 7680. The layer's word grows in steps, from the bare
    // format 0x09000000 to 0x89000000 with the layer on, and gets the load bit, 0xc9000000, only
    // after the address has been written.
    const Write expected[] = {
        {0x004, 0x80000000}, {0x008, 0x80000000}, {0x010, 0},          {0x214, 0x09000000},
        {0x21c, 1},          {0x000, 0},          {0x014, 0x04380780}, {0x018, 0x00940058},
        {0x01c, 0x00240004}, {0x020, 0x0005002c}, {0x200, 0x04380780}, {0x208, 0x00221e00},
        {0x20c, 0x80000000}, {0x210, 9},          {0x238, 0x00aa0154}, {0x034, 1},
        {0x010, 0x80000000}, {0x214, 0x89000000}, {0x20c, 0x80000000}, {0x210, 9},
        {0x214, 0xc9000000}, {0x024, 4},          {0x028, 4},          {0x024, 4},
        {0x028, 0},          {0x024, 4},
    };
    EXPECT_THAT(board.lcdif.registers.writes(), ElementsAreArray(expected));
    EXPECT_EQ(board.lcdif.layer().address, high_address);
}

TEST(Lcdif, ProducesTheModeThatWasSetWithTheBridgesPolarities)
{
    LitBoard board{[] {
        host::node("bridge").set_cells("vestrel,bus-flags",
                                       {DRM_BUS_FLAG_DE_LOW | DRM_BUS_FLAG_PIXDATA_DRIVE_NEGEDGE});
    }};
    // The two sync polarities differ here, so a driver that swapped them would not get this mode
    // back.
    constexpr drm_display_mode mixed{83500, 1280, 1352, 1480, 1680,
                                     800,   803,  809,  831,  DRM_MODE_FLAG_NHSYNC | DRM_MODE_FLAG_PVSYNC};
    for (const drm_display_mode& mode : {mode_800x480, mixed, mode_1080p60}) {
        ASSERT_OK(board.display.set_mode(board.display.connector(), mode));
        EXPECT_EQ(board.lcdif.mode(), mode);
        EXPECT_EQ(board.lcdif.registers[0x000] & 0xc, 0xcU);
    }
}

TEST(Lcdif, AFlipEndsOnlyWithTheLatch)
{
    LitBoard board;
    const u64 events = board.display.events_sent(board.crtc);
    const u64 old_address = board.lcdif.layer().address;

    // The latch is held before the flip is made, so the new address stays pending through all the
    // frames of the sleep, about six.
    board.lcdif.latch_stuck = true;
    ASSERT_OK(board.display.flip(board.crtc, *board.screen()));
    const u64 vblanks = board.display.vblanks(board.crtc);
    host::sleep_for(100ms);
    EXPECT_EQ(board.display.events_sent(board.crtc), events);
    EXPECT_EQ(board.lcdif.layer().address, old_address);
    EXPECT_FALSE(board.lcdif.interrupt.asserted()) << "the vblanks were not acknowledged";
    // Each of them showed the old registers: a client must not be told of them.
    EXPECT_EQ(board.display.vblanks(board.crtc), vblanks) << "a vblank was counted with the load pending";
    // The first flip still waits for its latch, so a second one has to be turned away rather than
    // queued.
    EXPECT_EQ(board.display.flip(board.crtc, *board.screen()).error(), Error::ebusy);

    board.lcdif.latch_stuck = false;
    EXPECT_OK(board.display.wait_for_flips());
    EXPECT_EQ(board.display.events_sent(board.crtc), events + 1);
    EXPECT_EQ(board.display.latest_event(board.crtc), (host::EventStamp{vblanks + 1, host::now()}))
        << "the flip told of another vblank than the one that latched it";
    EXPECT_EQ(board.lcdif.layer().address, high_address);
}

TEST(Lcdif, LeavesAnInterruptThatIsNotItsOwnAlone)
{
    LitBoard board;
    board.lcdif.registers.clear_log();
    host::pulse_interrupt(board.lcdif.interrupt.number());
    host::settle();
    // The one access is the look at the interrupt status. With nothing pending there, the handler
    // must not write, not even to acknowledge.
    EXPECT_EQ(board.lcdif.registers.accesses().size(), 1U);
    EXPECT_THAT(board.lcdif.registers.writes(), IsEmpty());
}

TEST(Lcdif, DisablesDespiteAStuckLatch)
{
    LitBoard board;
    host::expect_log("[drm] *ERROR* Timed out waiting for final vblank!");
    board.lcdif.latch_stuck = true;
    const host::Duration start = host::now();
    ASSERT_OK(board.display.turn_off(board.crtc));
    // The wait for the last latch gives up after 50 ms. Switching off then goes on regardless,
    // down to the clocks.
    EXPECT_THAT(host::now() - start, testing::AllOf(testing::Ge(50ms), testing::Lt(51ms)));
    EXPECT_FALSE(board.lcdif.running());
    EXPECT_THAT(clocks_on(board), Each(false));
}

std::vector<u32> coefficients(const sim::Lcdif& lcdif)
{
    std::vector<u32> words;
    for (u32 offset = 0x220; offset <= 0x234; offset += 4)
        words.push_back(lcdif.registers[offset]);
    return words;
}

TEST(Lcdif, ShowsEveryFormatOnEveryBus)
{
    const struct {
        u32 format, code;
        bool yuv;
    } formats[] = {
        {fourcc("RG16"), 0x04000000, false}, {fourcc("XR15"), 0x05000000, false},
        {fourcc("XR12"), 0x06000000, false}, {fourcc("RG24"), 0x08000000, false},
        {fourcc("XR24"), 0x09000000, false}, {fourcc("XB24"), 0x0a000000, false},
        {fourcc("UYVY"), 0x07000000, true},  {fourcc("VYUY"), 0x07004000, true},
        {fourcc("YUYV"), 0x07008000, true},  {fourcc("YVYU"), 0x0700c000, true},
    };
    // 0x21c tells how colours are converted: 1 where layer and bus are of the same kind, 2 for YUV
    // on an RGB bus, and 6 for RGB on the YUV bus 0x200f. Formats 0, 0x0001 and 0x1009 all end
    // with the output word of 0x100a, 0, but 0 does so silently while the other two are logged.
    const struct {
        u32 format, output, for_rgb, for_yuv;
        const char* message = nullptr;
    } buses[] = {
        {0x1017, 0x1c000000, 1, 2},
        {0x100a, 0, 1, 2},
        {0x200f, 0x34000000, 6, 1},
        {0, 0, 1, 2},
        {0x0001, 0, 1, 2, "'s bridge does not provide bus format, assuming MEDIA_BUS_FMT_RGB888_1X24."},
        {0x1009, 0, 1, 2, "Unknown media bus format 0x1009"},
    };

    for (const auto& bus : buses) {
        LitBoard board{[&] {
            host::node("bridge").set_cells("vestrel,bus-formats", {bus.format});
            if (bus.message)
                host::expect_log(bus.message);
        }};
        for (const auto& [format, code, yuv] : formats) {
            SCOPED_TRACE(host::format("format 0x%x on bus 0x%x", format, bus.format));
            ASSERT_OK(board.showing(*board.screen(format)).apply());
            EXPECT_EQ(board.lcdif.layer().format_code, code);
            EXPECT_EQ(board.lcdif.registers[0x010], 0x80000000 | bus.output);
            EXPECT_EQ(board.lcdif.registers[0x21c], yuv ? bus.for_yuv : bus.for_rgb);
            if (board.lcdif.registers[0x21c] == 6)
                EXPECT_THAT(coefficients(board.lcdif), ElementsAre(0x00810041, 0x07db0019, 0x007007b6,
                                                                   0x07a20070, 0x001007ee, 0x00800080));
        }
    }
}

TEST(Lcdif, AFormatWithoutACodeIsReportedAndTakenForRgb)
{
    static constexpr u32 unknown[] = {fourcc("NV12")};
    LitBoard board{[] { host::node("bridge").set_cells("vestrel,bus-formats", {MEDIA_BUS_FMT_UYVY8_1X16}); }};
    // Replacing the plane's list gets NV12 past the check of offered formats, so that it reaches
    // the driver's own translation, which has no code for it. The conversion is then the one for
    // RGB on a YUV bus, 6.
    board.plane.formats = unknown;
    host::expect_log("Unknown pixel format 0x3231564e");
    ASSERT_OK(board.showing(*board.screen(unknown[0])).apply());
    EXPECT_EQ(board.lcdif.layer().format_code, 0U);
    EXPECT_EQ(board.lcdif.registers[0x21c], 6U);
}

TEST(Lcdif, ABridgeWithoutAStateDrawsOneWarningACheck)
{
    // The socket's bridge keeps none.
    LitBoard board{[] {
        // This links the controller straight to the socket and leaves out the bridge in between,
        // which is the one that would report a bus format.
        host::node("lcdif_out").set_cells("remote-endpoint", host::node("socket_in").cells("phandle"));
    }};
    const char* warning = "[ENCODER:3:None-0]'s bridge does not provide bus format";
    host::expect_log(warning);
    ASSERT_OK(board.display.set_mode(board.display.connector(), mode_800x480));
    EXPECT_EQ(host::times_logged(warning), 1U);
    EXPECT_EQ(board.lcdif.registers[0x010], 0x80000000);
    expect_scanning(board, 800, 480);
}

// The words hold signed 11-bit factors, with 256 for 1, which ITU-R's luma weights have to bear out.
TEST(Lcdif, ConvertsYuvAsThePlanesEncodingAndRangeSay)
{
    const struct {
        ColorEncoding encoding;
        double red, blue;
    } standards[] = {{ColorEncoding::bt601, 0.299, 0.114},
                     {ColorEncoding::bt709, 0.2126, 0.0722},
                     {ColorEncoding::bt2020, 0.2627, 0.0593}};

    LitBoard board;
    const FramebufferRef fb = board.screen(fourcc("YUYV"));
    for (const auto& [encoding, red, blue] : standards) {
        for (const ColorRange range : {ColorRange::limited, ColorRange::full}) {
            ASSERT_OK(board.showing(*fb)
                          .edit(board.plane,
                                [&](drm_plane_state& state) {
                                    state.color_encoding = encoding;
                                    state.color_range = range;
                                })
                          .apply());
            const std::vector<u32> words = coefficients(board.lcdif);
            std::vector<double> factors;
            // Each word holds two factors, the even one in the low half. Shifting left by 5 brings
            // the sign, bit 10, to the top of 16 bits, and the division undoes the shift: 0x7b6
            // becomes 0xf6c0, which is -2368, and so -74.
            for (size_t i = 0; i < 9; ++i)
                factors.push_back(static_cast<i16>(words[i / 2] >> (i % 2 * 16) << 5) / 32.0);

            // In the limited range luma spans 219 steps and chroma 224 instead of 255, so the
            // factors grow accordingly: 256 * 255 / 219 is about 298. The nine values are the rows
            // for red, green and blue, each with its factors for Y, Cb and Cr. The tolerance of
            // 0.6 leaves room for rounding to whole factors.
            const bool limited = range == ColorRange::limited;
            const double y = limited ? 256.0 * 255 / 219 : 256;
            const double cr = (limited ? 512.0 * 255 / 224 : 512) * (1 - red);
            const double cb = (limited ? 512.0 * 255 / 224 : 512) * (1 - blue);
            const double green = 1 - red - blue;
            EXPECT_THAT(factors,
                        testing::Pointwise(testing::DoubleNear(0.6), {y, 0.0, cr, y, -cb * blue / green,
                                                                      -cr * red / green, y, cb, 0.0}));
            // The offsets share the last two words. Read as signed nine-bit numbers, 0x1f0 is -16,
            // luma's black level in the limited range, and 0x180 is -128, the middle of chroma.
            EXPECT_EQ(words[4] >> 16, limited ? 0x1f0U : 0U);
            EXPECT_EQ(words[5], 0x01800180U);
        }
    }
}

TEST(Lcdif, OnlyANewAddressDoesWithoutAModeSet)
{
    LitBoard board;
    const FramebufferRef padded =
        must(board.display.framebuffer({.width = 1920, .height = 1080, .pitch = 8192}));
    EXPECT_OK(board.showing(*board.screen()).without_modeset().apply());
    // A flip may not change the format, nor the pitch, which goes from 7680 to 8192 with the
    // padded buffer. The same buffer is accepted below by a commit that may set the mode.
    EXPECT_EQ(board.display.flip(board.crtc, *board.screen(fourcc("XB24"))).error(), Error::einval);
    EXPECT_EQ(board.display.flip(board.crtc, *padded).error(), Error::einval);

    EXPECT_OK(board.showing(*padded).apply());
    EXPECT_EQ(board.lcdif.layer().pitch, 8192U);

    // Panning inside a larger buffer is a matter of the address too.
    const FramebufferRef wide =
        must(board.display.framebuffer({.width = 2048, .height = 1200, .address = high_address}));
    const drm_rect source = host::source_rectangle(8, 100, 1920, 1080);
    // This works without a mode set because the padded buffer shown just before has the same
    // pitch, 2048 * 4 = 8192. The source's corner goes into the address as 100 lines and 8 pixels
    // of four bytes.
    EXPECT_OK(
        board.display.update_plane(board.plane, board.crtc, *wide, {source, rectangle(0, 0, 1920, 1080)}));
    EXPECT_EQ(board.lcdif.layer().address, high_address + 100 * 8192 + 8 * 4);
}

TEST(Lcdif, RefusesWhatItCannotShowAndTouchesNothing)
{
    LitBoard board;
    const host::Display& display = board.display;
    const auto result_of = [&](host::FramebufferDescription description, drm_rect where) {
        description.address = high_address;
        // The framebuffer itself has to be accepted here, so an error that this lambda returns
        // comes from the commit. The 119 columns further down are refused earlier, when the
        // framebuffer is made.
        const FramebufferRef fb = must(display.framebuffer(description));
        return display.commit().show(board.plane, board.crtc, *fb, where).apply().error();
    };
    const drm_rect screen = rectangle(0, 0, 1920, 1080);
    board.lcdif.registers.clear_log();

    EXPECT_EQ(result_of({1920, 1080, fourcc("AR24")}, screen), Error::einval);
    EXPECT_EQ(result_of({1920, 1080, fourcc("XR24"), 0x0800000000000001}, screen), Error::einval);
    // The pitch has to fit in 16 bits: 0x10000 is one too many, while 0xfffc, the largest multiple
    // of four below it, passes at the end. That case comes after the check of the log because it
    // does write registers.
    EXPECT_EQ(result_of({.width = 1920, .height = 1080, .pitch = 0x10000}, screen), Error::einval);
    EXPECT_EQ(result_of({1280, 720}, screen), Error::erange);
    EXPECT_EQ(result_of({1280, 720}, rectangle(0, 0, 1280, 720)), Error::einval);
    EXPECT_EQ(result_of({1920, 1080}, rectangle(1920, 0, 1920, 1080)), Error::einval);
    EXPECT_EQ(display.disable_plane(board.plane).error(), Error::einval);
    EXPECT_EQ(display.framebuffer({119, 120}).error(), Error::einval);
    EXPECT_THAT(board.lcdif.registers.accesses(), IsEmpty());

    EXPECT_EQ(result_of({.width = 1920, .height = 1080, .pitch = 0xfffc}, screen), Error::none);
}

TEST(Lcdif, ImportsOnlyWhatItsAddressRegistersReach)
{
    // The highest start at which a whole screen of 8294400 bytes still ends within 36 bits of
    // address.
    constexpr dma_addr_t last_screen = (u64{1} << 36) - 1920 * 1080 * 4;
    LitBoard board;
    ASSERT_OK(board.showing(*board.screen(fourcc("XR24"), last_screen)).apply());
    EXPECT_EQ(board.lcdif.layer().address, last_screen);

    // The first address puts one byte beyond the reach. The second is so close to the top of 64
    // bits that adding the size wraps round to a small number, which a check of the end alone
    // would let through.
    for (const dma_addr_t address : {last_screen + 1, ~dma_addr_t{0xfff}})
        EXPECT_EQ(board.display.framebuffer({.width = 1920, .height = 1080, .address = address}).error(),
                  Error::einval);
}

TEST(Lcdif, TwoOutputsHaveToAgreeAboutTheBus)
{
    const struct {
        const char* property;
        u32 value;
        const char* complaint;
    } cases[] = {
        {"vestrel,bus-formats", MEDIA_BUS_FMT_RGB888_1X24, nullptr},
        {"vestrel,bus-formats", MEDIA_BUS_FMT_RGB565_1X16, "inconsistent bus format"},
        {"vestrel,bus-flags", DRM_BUS_FLAG_DE_LOW, "inconsistent bus flags"},
    };
    for (const auto& [property, value, complaint] : cases) {
        TestBoard board{"imx93-panels"};
        host::node("dpi_panel").set_cells(property, {value});
        const host::Display display = bring_up_display(board);

        // This puts the DPI connector on the CRTC that already feeds the other output. If both
        // agree, its panel is powered; if not, the check has to fail before the regulator is
        // touched.
        const Result<> cloned = display.commit()
                                    .edit(display.connector(ConnectorType::dpi),
                                          [&](drm_connector_state& state) { state.crtc = &display.crtc(); })
                                    .apply();
        EXPECT_EQ(cloned.error(), complaint ? Error::einval : Error::none);
        EXPECT_EQ(host::times_logged(complaint ? complaint : "inconsistent"), complaint ? 1U : 0U);
        EXPECT_EQ(board.model<sim::Regulator>("dpi_power").on(), !complaint);
    }
}

TEST(Lcdif, SleepsWithItsOutputOffWithoutTouchingTheClocks)
{
    LitBoard board;
    ASSERT_OK(board.display.turn_off(board.crtc));
    // Discards the events of the switching off, so that whatever remains would come from the
    // suspend or the resume.
    sim::take_events();
    ASSERT_OK(host::system_suspend());
    ASSERT_OK(host::system_resume());
    EXPECT_THAT(sim::take_events(), IsEmpty());
}

TEST(Lcdif, AClockThatFailsStopsTheOthersAndKeepsTheRegistersUntouched)
{
    LitBoard board;
    ASSERT_OK(host::system_suspend());
    board.lcdif.registers.clear_log();
    host::expect_log("Failed to start the clocks");
    // `pix` is the last of the three clocks to come on, so its failure shows that `axi` and
    // `disp_axi`, already running, are switched off again.
    host::inject({.call = "clk_enable", .subject = "pix"});
    EXPECT_EQ(host::system_resume().error(), Error::eio);
    EXPECT_THAT(clocks_on(board), Each(false));

    ASSERT_OK(board.display.turn_off(board.crtc));
    host::inject({.call = "clk_enable", .subject = "disp_axi"});
    // The commit reports success although the clock failed, so the failure shows only in the
    // clocks and in the register log. That log has been running since before the failed resume,
    // and so covers the switching off in between as well.
    EXPECT_OK(board.display.set_mode(board.display.connector(), mode_1080p60));
    EXPECT_THAT(clocks_on(board), Each(false));
    EXPECT_THAT(board.lcdif.registers.accesses(), IsEmpty());

    EXPECT_OK(board.display.set_mode(board.display.connector(), mode_800x480));
    expect_scanning(board, 800, 480);
}

TEST(Lcdif, ProbeReportsWhatIsMissing)
{
    const struct {
        std::function<void()> bend;
        Error error;
        const char* message;
    } cases[] = {
        {[] { host::node("lcdif").set_string("clock-names", "pix"); }, Error::enoent,
         "Failed to get axi clock"},
        {[] { host::node("bridge").set_string("compatible", "vestrel,no-driver"); }, Error::eprobe_defer,
         "Cannot connect bridge"},
        {[] { host::inject({.call = "drm_bridge_attach"}); }, Error::enomem,
         "Failed to attach bridge for endpoint0"},
        {[] { host::inject({.call = "drm_vblank_init", .times = 9}); }, Error::enomem,
         "Failed to initialise vblank"},
    };
    for (const auto& [bend, error, message] : cases) {
        TestBoard board{"imx8mp-hdmi"};
        bend();
        host::expect_log(message);
        // Allowed but not demanded: the controller may be probed before its bridge is there and
        // put off once before it meets the failure under test.
        host::allow_log("Cannot connect bridge");
        ASSERT_OK(board.bring_up());
        EXPECT_EQ(host::probe_result(board.device_at("lcdif")), error) << message;
        EXPECT_TRUE(host::Display::all().empty());
    }
}

TEST(Lcdif, AnOutputThatIsNotFittedIsSkipped)
{
    TestBoard board{"imx93-panels"};
    host::node("dsi").set_string("status", "disabled");
    const host::Display display = bring_up_display(board);
    // The DPI output remains and works on its own, with its panel's mode of 800 by 480 in place of
    // the DSI panel's.
    EXPECT_EQ(drm_connectors(display.drm()).size(), 1U);
    EXPECT_EQ(board.model<sim::Lcdif>("lcdif").mode(), mode_800x480);
}

TEST(Lcdif, WithoutEndpointsIsADeviceWithoutOutputs)
{
    // The display still has to come up with its CRTC and plane, since LitBoard takes references to
    // both. There is merely nothing to light, so the clocks stay off.
    LitBoard board{[] { host::node("lcdif").endpoints.clear(); }};
    EXPECT_THAT(drm_encoders(board.display.drm()), IsEmpty());
    EXPECT_THAT(clocks_on(board), Each(false));
}

TEST(Lcdif, DoesNotLoadBesideTheFirmwaresDriver)
{
    TestBoard board{"imx8mp-hdmi"};
    host::allow_only_firmware_video_drivers();
    // The board is only powered on here, so that loading the module is a step of its own whose
    // error can be seen.
    board.power_on();
    EXPECT_EQ(host::load_module("nxplcd").error(), Error::enodev);
    EXPECT_EQ(board.device_at("lcdif").driver, nullptr);
}

} // namespace
} // namespace vestrel::test
