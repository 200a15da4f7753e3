// awtiming and awtimingmux: timings, the dot clock, the CRTC's events, and the routes between the blocks.
#include "drivers/gpu/drm/sun4i/timing.h"

#include "drivers/gpu/drm/sun4i/crtc.h"
#include "drivers/gpu/drm/sun4i/timing_mux.h"
#include "sim/hardware/allwinner/tcon_top.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

using namespace kernel::sun4i;

// Boots simulated Allwinner boards, lights their displays and compares the words left in the
// timing controllers and the TCON TOP with worked-out values. A test first edits the board's
// nodes, since light() brings the display up from them, then reads registers, clocks, resets or
// logged lines. Later tests go on from the lit state with commits, direct calls of the routing
// functions or clock requests. A new Rig for each table row keeps one row's registers and log from
// the next.
TEST(Rgb, ProgramsTheTimingsAndThenTheSinksPolarities)
{
    Rig rig{"rgb"};
    host::node("panel").set_cells("vestrel,bus-flags", {DRM_BUS_FLAG_DE_LOW});
    const host::Display display = rig.light();
    const sim::RegisterBlock& registers = rig.tcon().registers;
    // Sizes are stored less one: 0x031f01df is 799 and 479. The line total 928 and back porch 928
    // - 840 = 88 give 0x039f0057, and the sync widths 48 and 3 give 0x002f0002. The vertical total
    // is stored doubled instead, 2 * 525 = 0x41a. The delay in 0x040 starts at bit 4: the 45 blank
    // lines come out as 30, 0x1e0. The divider is 9 because 297 MHz / 9 = 33 MHz.
    EXPECT_TRUE(holds(registers, {{0x000, 0x80000000},
                                  {0x040, 0x800001e0},
                                  {0x044, 0x80000009},
                                  {0x048, 0x031f01df},
                                  {0x04c, 0x039f0057},
                                  {0x050, 0x041a001f},
                                  {0x054, 0x002f0002},
                                  {0x088, 0x08000000},
                                  {0x08c, 0},
                                  {0x0f4, 0xffffffff},
                                  {0x028, 0x11111111},
                                  {0x038, 0x7f7f7777}}));
    // -524 is the kernel's ENOTSUPP. It is logged, and the display lights all the same.
    EXPECT_EQ(host::times_logged(": -524"), 1U) << "there is no mux";

    // The new bus flags replace the panel's, so bit 27 for the low DE goes away. Bit 25 for the
    // positive hsync and bit 26 for the clock edge take its place: 0x06000000.
    drm_display_mode mode = mode_800x480;
    mode.flags = DRM_MODE_FLAG_PHSYNC;
    display.connector().display_info.bus_flags = DRM_BUS_FLAG_PIXDATA_DRIVE_NEGEDGE;
    ASSERT_OK(display.set_mode(display.connector(), mode));
    EXPECT_TRUE(holds(registers, {{0x088, 0x06000000}}));

    // Turning off clears the enable bits but keeps the delay and the divider, so 0x80000009
    // becomes 9.
    ASSERT_OK(display.turn_off(display.crtc()));
    EXPECT_TRUE(holds(registers, {{0x000, 0}, {0x004, 0}, {0x040, 0x1e0}, {0x044, 9}}));
}

TEST(Rgb, DithersForShallowSinks)
{
    struct Case {
        std::vector<u32> formats;
        u32 bpc, control;
    };
    // Bit 31 turns dithering on, either for a bpc of 6 or for one of the narrow formats as the
    // sole entry. Format 0x1017 sets 0x50 as well. In the last row two formats are listed, so
    // neither counts and the bpc of 8 decides: no dithering, although 0x1017 comes first.
    const Case cases[] = {{{0x1009}, 8, 0x80000000}, {{0x1010}, 8, 0x80000000}, {{0x1017}, 6, 0x80000050},
                          {{0x100a}, 8, 0},          {{0x100a}, 6, 0x80000000}, {{}, 6, 0x80000000},
                          {{0x1017, 0x1009}, 8, 0}};
    for (const Case& one : cases) {
        Rig rig{"rgb"};
        host::node("panel").set_cells("vestrel,bus-formats", one.formats);
        host::node("panel").set_cells("vestrel,bpc", {one.bpc});
        rig.light();
        EXPECT_TRUE(holds(rig.tcon().registers, {{0x010, one.control}}));
    }
}

TEST(Rgb, ValidatesModesAndBehindABridgeTheirClocks)
{
    struct Case {
        drm_display_mode mode;
        // What a mode gets on the board with a bridge. Without one, the two clock verdicts turn
        // into MODE_OK.
        drm_mode_status behind_bridge;
    };
    // The first row is the largest that passes: 2047 active, 4095 in total, and sync pulses of
    // 3073 - 2050 = 1023. The rows after it step just outside, with a pulse of 0 or 1864 - 840 =
    // 1024, 2048 active or 4096 in total. The tolerance is taken from the clock asked for: 0.5 %
    // of 33166 kHz is 165.83, less than the 166 to 33000. At 59400 kHz the divider would have to
    // be 5, and 6 gives only 49500.
    const Case cases[] = {
        {{33000, 2047, 2050, 3073, 4095, 2047, 2050, 3073, 4095}, MODE_OK},
        {{33000, 800, 840, 840, 928, 480, 493, 493, 525}, MODE_HSYNC_NARROW},
        {{33000, 800, 840, 1864, 2000, 480, 493, 496, 525}, MODE_HSYNC_WIDE},
        {{33000, 2048, 2050, 2060, 2200, 480, 493, 496, 525}, MODE_BAD_HVALUE},
        {{33000, 800, 840, 888, 4096, 480, 493, 496, 525}, MODE_BAD_HVALUE},
        {{33000, 800, 840, 888, 928, 480, 493, 493, 525}, MODE_VSYNC_NARROW},
        {{33000, 800, 840, 888, 928, 480, 493, 1517, 1600}, MODE_VSYNC_WIDE},
        {{33000, 800, 840, 888, 928, 2048, 2050, 2060, 2200}, MODE_BAD_VVALUE},
        // 297 MHz divided by 9 is within 0.5 % of the first two; the divider is at least 6.
        {{33165, 800, 840, 888, 928, 480, 493, 496, 525}, MODE_OK},
        {{32836, 800, 840, 888, 928, 480, 493, 496, 525}, MODE_OK},
        {{33166, 800, 840, 888, 928, 480, 493, 496, 525}, MODE_CLOCK_LOW},
        {{32835, 800, 840, 888, 928, 480, 493, 496, 525}, MODE_CLOCK_HIGH},
        {{59400, 800, 840, 888, 928, 480, 493, 496, 525}, MODE_CLOCK_LOW},
    };
    for (const bool bridge : {true, false}) {
        Rig rig{bridge ? "a83t" : "rgb"};
        const host::Display display = rig.light();
        for (const auto& [mode, status] : cases) {
            // Only the clock check depends on the bridge. The limits on sizes and sync widths come
            // from the registers' fields and hold on both boards.
            const bool of_clock = status == MODE_CLOCK_LOW || status == MODE_CLOCK_HIGH;
            EXPECT_EQ(display.validate(display.connector(), mode), of_clock && !bridge ? MODE_OK : status)
                << mode;
        }
    }
}

TEST(Lvds, ProgramsTheTransmitterForThePanelsFormat)
{
    struct Case {
        u32 format, interface, analog;
    };
    // Format 0x1010 differs from the other two in bit 26 of the interface word and in bits 20 to
    // 23 of the analog word, where it has 0x7 instead of 0xf.
    for (const Case one : {Case{0x1011, 0x80100000, 0xc1f40320},
                           {0x1012, 0x80100000, 0xc1f40320},
                           {0x1010, 0x84100000, 0xc1740320}}) {
        Rig rig{"lvds"};
        host::node("panel").set_cells("vestrel,bus-formats", {one.format});
        const host::Display display = rig.light();
        const sim::RegisterBlock& registers = rig.tcon().registers;
        // The divider is 7 here, and the sync widths in 0x054 stay 0. The delay is the 823 - 800 =
        // 23 blank lines, 0x170, which is below the 30 that longer blanking ends up with.
        EXPECT_TRUE(holds(registers, {{0x040, 0x80000170},
                                      {0x044, 0x80000007},
                                      {0x04c, 0x059f006f},
                                      {0x050, 0x066e0013},
                                      {0x054, 0},
                                      {0x084, one.interface},
                                      {0x088, 0x03000000},
                                      {0x08c, 0xe0000000}}));
        // The order of the writes matters, so the whole history is compared and not just the last
        // word. Each write keeps the bits before it and adds its own: bit 31, then bit 24, then
        // the mask in bits 20 to 23.
        EXPECT_THAT(registers.writes_to(0x220), ElementsAre(0x40040320, 0xc0040320, 0xc1040320, one.analog));

        // Only bit 31 goes. The format bits stay for the next time.
        ASSERT_OK(display.turn_off(display.crtc()));
        EXPECT_TRUE(holds(registers, {{0x084, one.interface & 0x7fffffff}}));
    }
}

TEST(Lvds, StartsTheA20sTransmitterInItsOwnWay)
{
    Rig rig{"lvds"};
    make_compatible("tcon0", "sun7i-a20-tcon0");
    rig.light();
    // A single write here shows that the four-step start of the other chips is not run. The second
    // write to 0x224 keeps the first one's bits and adds 0x001f001f.
    EXPECT_THAT(rig.tcon().registers.writes_to(0x220), ElementsAre(0x3f710000));
    EXPECT_THAT(rig.tcon().registers.writes_to(0x224), ElementsAre(0x7c007c00, 0x7c1f7c1f));
}

TEST(DotClock, TakesTheSmallestDividerThatTheChipAllows)
{
    // An RGB output is muxed only by the A13; the A10 family's mux takes HDMI alone, and the D1's needs a
    // TCON TOP, which this board does not have.
    struct Chip {
        const char* name;
        u32 divider;
        // True if lighting the display has to release the eDP reset; on the other chips it stays
        // asserted.
        bool edp_reset;
        // How the logged line about the mux ends: 0 is success, -22 is EINVAL and -524 is
        // ENOTSUPP, for chips without a mux.
        const char* mux;
    };
    const Chip chips[] = {
        {"sun4i-a10-tcon", 4, false, ": -22"},     {"sun5i-a13-tcon", 4, false, ": 0"},
        {"sun6i-a31-tcon", 1, false, ": -22"},     {"sun6i-a31s-tcon", 1, false, ": -524"},
        {"sun7i-a20-tcon", 4, false, ": -22"},     {"sun7i-a20-tcon0", 4, false, ": -22"},
        {"sun7i-a20-tcon1", 4, false, ": -22"},    {"sun8i-a23-tcon", 1, false, ": -524"},
        {"sun8i-a33-tcon", 1, false, ": -524"},    {"sun8i-a83t-tcon-lcd", 1, false, ": -524"},
        {"sun8i-v3s-tcon", 1, false, ": -524"},    {"sun9i-a80-tcon-lcd", 1, true, ": -524"},
        {"sun20i-d1-tcon-lcd", 1, false, ": -22"},
    };
    for (const Chip& chip : chips) {
        SCOPED_TRACE(chip.name);
        Rig rig{"rgb"};
        make_compatible("tcon0", chip.name);
        // With this compatible the source takes the rate that is asked of it, so the divider need
        // not fit 297 MHz. A smallest divider of 4 then asks for 132 MHz, and one of 1 for 33 MHz.
        host::node("lcd_source").set_string("compatible", "vestrel,clock");
        if (std::string_view{chip.name}.starts_with("sun20i"))
            host::expect_log("Device is not TCON TOP!");
        rig.light();
        EXPECT_TRUE(holds(rig.tcon().registers, {{0x044, 0x80000000 | chip.divider}}));
        EXPECT_EQ(rig.clock("lcd_source").rate(), chip.divider * 33'000'000);
        EXPECT_EQ(rig.in_reset("tcon0_edp_reset"), !chip.edp_reset);
        EXPECT_EQ(host::times_logged(std::string{"to CRTC crtc-0"} + chip.mux), 1U);
    }
}

TEST(DotClock, RoundsReadsBackAndShiftsItsPhase)
{
    Rig rig{"rgb"};
    const host::Display display = rig.light();
    ASSERT_OK(display.turn_off(display.crtc()));
    // The driver's own data gives access to the dot clock and to the limits of its divider, which
    // the steps below change by hand.
    awtiming_dev& tcon = *dev_get_drvdata<awtiming_dev>(rig.device_at("tcon0"));
    clk* dclk = tcon.dclk.get();

    // The source runs at 297 MHz, so dividers 2 and 3 give 148.5 and 99 MHz. 123.75 MHz lies
    // exactly between them, and 1 Hz less tips it to 99.
    EXPECT_EQ(clk_round_rate(dclk, 123'750'000), 148'500'000U)
        << "as far from 99 MHz, but the smaller divider";
    EXPECT_EQ(clk_round_rate(dclk, 123'749'999), 99'000'000U);
    // A maximum below the minimum leaves no divider to try, and the answer is 0. With both at 0
    // the range holds just the divider 0, which must be passed over and not divided by.
    tcon.dclk_max_div = 0;
    EXPECT_EQ(clk_round_rate(dclk, 33'000'000), 0U);
    tcon.dclk_min_div = 0;
    EXPECT_EQ(clk_round_rate(dclk, 33'000'000), 0U) << "the only divider is 0";

    // A divider field of 0 reads back as 1, so the full rate of the source is reported.
    rig.tcon().registers.set(0x044, 0);
    EXPECT_EQ(clk_get_rate(dclk), 297'000'000U);

    // The phase moves in steps of 120 degrees and is rounded down: 359 / 120 = 2 goes into the
    // field at bit 28, and reads back as 2 * 120 = 240.
    ASSERT_OK(clk_set_phase(dclk, 359));
    EXPECT_TRUE(holds(rig.tcon().registers, {{0x088, 0x20000000}}));
    EXPECT_EQ(clk_get_phase(dclk), 240);
}

TEST(Channel1, FeedsHdmiThroughTheTconTop)
{
    Rig rig{"r40-hdmi"};
    const host::Display display = rig.light();
    const sim::RegisterBlock& top = rig.model<sim::AllwinnerTconTop>("top").registers;
    // In 0x1c each mixer has a hex digit, mixer 0 the lowest, that holds the index of its
    // controller: here 2. In 0x20 the field at bit 28 is the HDMI source less one, so controller 2
    // is stored as 1, and bit 20 is the gate of that controller.
    EXPECT_TRUE(holds(top, {{0x1c, 2}, {0x20, 0x10100000}}));
    // Channel 1 has its own set of timing registers, filled by the same rules: 1919 and 1079 for
    // the size, 2200 - 1 and 192 - 1 across, 2 * 1125 = 0x8ca down. The sync polarities of this
    // chip go to 0x088, and 0x0f0 stays 0.
    EXPECT_TRUE(holds(rig.tcon().registers, {{0x000, 0x80000001},
                                             {0x088, 0x03000000},
                                             {0x090, 0x800001e0},
                                             {0x094, 0x077f0437},
                                             {0x098, 0x077f0437},
                                             {0x0a0, 0x089700bf},
                                             {0x0a4, 0x08ca0028},
                                             {0x0a8, 0x002b0004},
                                             {0x0f0, 0}}));

    const auto fb = must(display.framebuffer({1920, 1080}));
    drm_crtc& second = display.crtc(1);
    // One commit does both, because the connector has to leave the first CRTC as the second takes
    // it over.
    ASSERT_OK(display.commit()
                  .turn_off(display.crtc(0))
                  .light(second, display.connector(), mode_1080p60)
                  .show(*second.primary, second, *fb, rectangle(0, 0, 1920, 1080))
                  .apply());
    // Mixer 1 now points to controller 3 while mixer 0 keeps its 2. The HDMI source is 3, stored
    // as 2, and the open gate has moved from bit 20 to bit 24.
    EXPECT_TRUE(holds(top, {{0x1c, 0x32}, {0x20, 0x21000000}}));
    EXPECT_EQ(rig.mixer("mixer1").picture().size(), 1U);
    // A plane belongs to the CRTC of its own mixer. The mask has one bit per CRTC index, so 2 is
    // the second CRTC alone.
    EXPECT_EQ(display.plane(0).possible_crtcs, 1U);
    EXPECT_EQ(display.plane(4).possible_crtcs, 2U);
}

TEST(Channel1, OnTheA31IsRoutedByTheFirstController)
{
    Rig rig{"a83t"};
    make_compatible("tcon0", "sun6i-a31-tcon");
    make_compatible("tcon1", "sun6i-a31-tcon");
    rig.light();
    // The route of the second controller's HDMI output is written to 0x200 of the first one, whose
    // own channel 1 stays off. A driver that wrote to the controller being lit would leave 0x100
    // in tcon1.
    EXPECT_TRUE(holds(rig.tcon("tcon0").registers, {{0x200, 0x100}, {0x090, 0}}));
    EXPECT_TRUE(holds(rig.tcon("tcon1").registers,
                      {{0x200, 0}, {0x040, 1}, {0x090, 0x800001e1}, {0x0f0, 0x07000000}}));
}

TEST(Channel1, TakesTheEdpResetAndPolarityRegisterOfItsChip)
{
    struct Case {
        const char *board, *tcon, *chip;
        bool edp_reset;
        // Where the sync polarities of channel 1 end up. At 0x0f0 three bits are set, 0x07000000,
        // and at 0x088 only the two syncs, 0x03000000.
        u32 polarity_register;
    };
    const Case cases[] = {
        {"a83t", "tcon1", "sun8i-a83t-tcon-tv", false, 0x0f0},
        {"a83t", "tcon1", "sun9i-a80-tcon-tv", true, 0x0f0},
        {"r40-hdmi", "tcon0", "sun20i-d1-tcon-tv", false, 0x088},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.chip);
        Rig rig{one.board};
        make_compatible(one.tcon, one.chip);
        rig.light();
        const std::string edp_reset = std::string{one.tcon} + "_edp_reset";
        EXPECT_EQ(rig.in_reset(edp_reset.c_str()), !one.edp_reset);
        const u32 syncs = one.polarity_register == 0x0f0 ? 0x07000000 : 0x03000000;
        EXPECT_TRUE(holds(rig.tcon(one.tcon).registers,
                          {{0x000, 0x80000001}, {0x090, 0x800001e0}, {one.polarity_register, syncs}}));
    }
}

TEST(TconTop, MovesTheOtherMixerOutOfTheWay)
{
    // Mixer 0 already feeds controller 2 when mixer 1 asks for it. It has to give way, to 3 on the
    // R40 (0x23) and to 0 on the H6 (0x20), so that no two mixers share a controller.
    for (const auto& [board, moved] : {std::pair{"r40-hdmi", 0x23U}, {"h6-hdmi", 0x20U}}) {
        Rig rig{board};
        rig.light();
        ASSERT_OK(EXPORTED(awtimingmux_de_config)(rig.device_at("top"), 1, 2));
        EXPECT_TRUE(holds(rig.model<sim::AllwinnerTconTop>("top").registers, {{0x1c, moved}}));
    }
}

TEST(TconTop, RefusesWhatItDoesNotHave)
{
    Rig rig{"r40-hdmi"};
    rig.light();
    device& top = rig.device_at("top");
    const auto route = EXPORTED(awtimingmux_de_config);
    const auto feed_hdmi = EXPORTED(awtimingmux_set_hdmi_src);
    for (const char* message :
         {"Device is not TCON TOP!", "Mixer index is too high!", "TCON index is invalid!", "must be 2 or 3!"})
        host::expect_log(message);

    // Each argument is tried just past its range, and -22 stands for an error code passed on as an
    // index.
    for (const Result<> result :
         {route(rig.device_at("mixer0"), 0, 0), route(top, 2, 0), route(top, -1, 0), route(top, 0, 4),
          route(top, 0, -22), feed_hdmi(rig.device_at("mixer0"), 2), feed_hdmi(top, 1), feed_hdmi(top, 4)})
        EXPECT_EQ(result.error(), Error::einval);
    // A refused call must leave the routes as light() set them.
    EXPECT_TRUE(holds(rig.model<sim::AllwinnerTconTop>("top").registers, {{0x1c, 2}, {0x20, 0x10100000}}));

    // Unbinding the engine unbinds the top with it. The same arguments were in range before, so
    // the refusal comes from the missing registers.
    host::unbind(rig.device_at("engine"));
    EXPECT_EQ(route(top, 0, 2).error(), Error::einval) << "it has no registers while it is not bound";
}

TEST(TconTop, GivesTheD1sDsiGateItsSecondName)
{
    Rig rig{"r40-hdmi"};
    make_compatible("top", "sun20i-d1-tcon-top");
    make_compatible("tcon1", "sun20i-d1-tcon-lcd");
    rig.light();
    // The clock goes by the name of a TV gate, but the running dsi_source and bit 16 in 0x20 show
    // that it is the DSI gate that was opened.
    EXPECT_STREQ(clk_get_name(dev_get_drvdata<awtiming_dev>(rig.device_at("tcon1"))->channel0_clock),
                 "top-tv1");
    EXPECT_TRUE(rig.clock("dsi_source").on());
    EXPECT_TRUE(holds(rig.model<sim::AllwinnerTconTop>("top").registers, {{0x20, 0x10110000}}));
}

TEST(Crtc, SendsTheEventAtOnceWhenNoVblankCanBeHad)
{
    Rig rig{"rgb"};
    const host::Display display = rig.light();
    drm_crtc& crtc = display.crtc();
    const u64 before = display.events_sent(crtc);
    const auto fb = must(display.framebuffer({800, 480}));

    host::expect_log("WARNING in");
    // With vblanks off, no reference to one can be taken. The event must then go out within the
    // commit, or whoever waits for it would wait forever.
    drm_crtc_vblank_off(crtc);
    ASSERT_OK(display.commit().show(*crtc.primary, crtc, *fb, rectangle(0, 0, 800, 480)).start());
    EXPECT_EQ(display.events_sent(crtc), before + 1);
    // Pairs with the call above, before the display is torn down.
    drm_crtc_vblank_on(crtc);
}

TEST(Crtc, AFlipWaitsOnlyForTheEarlierFlipsOfItsOwnCrtc)
{
    Rig rig{"a83t"};
    const host::Display display = rig.light();
    ASSERT_EQ(display.active_crtcs().size(), 2U);
    drm_crtc& panel = display.crtc(0);
    drm_crtc& hdmi = display.crtc(1);
    const u64 panel_events = display.events_sent(panel);
    const u64 hdmi_events = display.events_sent(hdmi);

    const auto fb = [&](drm_crtc& crtc) {
        return must(display.framebuffer({crtc.state->mode.hdisplay, crtc.state->mode.vdisplay}));
    };
    const FramebufferRef first = fb(panel);
    const FramebufferRef second = fb(hdmi);
    const FramebufferRef third = fb(panel);
    // A reference of the test's own keeps the old framebuffer alive, so that its count can still
    // be read after the flip.
    const FramebufferRef replaced = drm_framebuffer_get(panel.primary->state->fb);
    ASSERT_OK(display.flip(panel, *first));
    EXPECT_OK(display.flip(hdmi, *second));
    // The first flip of this CRTC is still pending. The one on the other CRTC did not get in its
    // way, and the refused one must not add an event later.
    EXPECT_EQ(display.flip(panel, *third).error(), Error::ebusy);
    EXPECT_EQ(display.events_sent(panel), panel_events);
    EXPECT_EQ(replaced->references, 2) << "the panel may still be reading it";

    ASSERT_OK(display.wait_for_flips());
    // Only the test's reference is left once the flip is done.
    EXPECT_EQ(replaced->references, 1);
    EXPECT_EQ(display.events_sent(panel), panel_events + 1);
    EXPECT_EQ(display.events_sent(hdmi), hdmi_events + 1);
}

TEST(Crtc, CallsTheHooksOfAnEngineThatHasThem)
{
    // Static, because the engine keeps pointing to it until the board is gone.
    static display_engine_ops ops;
    Rig rig{"composite"};
    const host::Display display = rig.light();
    display_engine& engine = engine_of(display.crtc());
    // Takes over the driver's table and then copies it, so the functions not replaced below still
    // work.
    ops = *std::exchange(engine.ops, &ops);
    ops.atomic_begin = [](display_engine&, drm_crtc_state&) { sim::record_event("engine begin"); };
    ops.encoder_enable_hook = [](display_engine&) { sim::record_event("engine encoder on"); };
    ops.encoder_disable_hook = [](display_engine&) { sim::record_event("engine encoder off"); };
    ops.vblank_hook = [](display_engine&) { sim::record_event("engine vblank"); };

    // Copied first, because turning off replaces the CRTC's state.
    const drm_display_mode mode = display.crtc().state->mode;
    ASSERT_OK(display.turn_off(display.crtc()));
    ASSERT_OK(display.set_mode(display.connector(), mode));
    // Gives the vblank time to arrive; its hook is the last event in the list.
    host::settle();
    EXPECT_THAT(take_events_of({"engine"}),
                ElementsAre("engine encoder off", "engine encoder on", "engine begin", "engine vblank"));

    ops.atomic_check = [](display_engine&, drm_crtc_state&) -> Result<> { return Error::enospc; };
    EXPECT_EQ(display.turn_off(display.crtc()).error(), Error::enospc);
    // The engine still uses this table, and with the check in place later commits would be refused
    // too.
    ops.atomic_check = nullptr;
}

} // namespace
} // namespace vestrel::test
