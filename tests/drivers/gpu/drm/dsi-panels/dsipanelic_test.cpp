/*
 * Runs the HX8279 panel driver on a simulated i.MX93 board and compares the register writes, the
 * order and timing of power events, the offered modes and the probe errors with expected values.
 * Expected writes are kept as short hex text, which sequence() expands into single writes.
 * PanelBoard leaves the display controller off so that a test can call the panel steps itself, and
 * CustomPanelBoard adds a driver bound to a descriptor of the test's choosing. Events pile up in a
 * shared log: take_events() empties it, so pauses() has to be read before it.
 */
#include <sstream>

#include "drivers/gpu/drm/dsi-panels/panel.h"
#include "sim/hardware/display/dsi_host.h"
#include "sim/hardware/display/hx8279.h"
#include "tests/support/display_test.h"

namespace vestrel::test {
namespace {

using hx8279::hx8279_panel_desc;
using sim::take_events;
using testing::ElementsAre;
using testing::IsEmpty;
using Writes = std::vector<sim::Hx8279::RegisterWrite>;

/// "B0 05; C0 01 02": each group is a register, and the values for it and for those that follow it.
Writes sequence(const std::string& text)
{
    // Order and repeats are kept, because the same address means another register after a new page
    // is chosen through B0.
    Writes writes;
    std::istringstream groups{text};
    for (std::string group; std::getline(groups, group, ';');) {
        std::istringstream numbers{group};
        unsigned address = 0;
        // The hex setting stays on the stream, so the values after the address are read as hex
        // too.
        numbers >> std::hex >> address;
        // The address moves on with each value: "C0 01 02" gives C0=01 and C1=02.
        for (unsigned value = 0; numbers >> value; ++address)
            writes.push_back({static_cast<u8>(address), static_cast<u8>(value)});
    }
    return writes;
}

// Each B0 write selects the page for the writes after it. On page 6, B8 and C0 get A5 first and 00
// last, around the other writes of that page, so comparing final register values would miss a
// wrong order.
const Writes startek_sequence =
    sequence("B0 05; B3 52; B8 7F; BC 20; D6 7F;"
             "B0 01; C0 0D 0D 06 06 08 08 0A 0A 0C 0C 00 00 0E 0E 01 01 04 04 00 00"
             "          0D 0D 05 05 07 07 09 09 0B 0B 00 00 0E 0E 01 01 03 03 00 00;"
             "B0 03; BA F0; C8 07; C9 03; CA 41; D2 01; D3 05; D4 05; D5 8A; E4 C0; E5 00;"
             "C2 00 00 00 00 00 00; DD 00 00 00 00 00 00;"
             "B0 00; BF 1F; C0 12; C2 1E; C4 1E;"
             "B0 06; B8 A5; C0 A5; BC 11; D5 48; B8 00; C0 00");

// Unlike the other panel, this one also fills page 2 and pages 7 to 9. Each of those last three
// takes 30 values, from B1 to CE.
const Writes aoly_sequence = sequence(
    "B0 05; B3 52; B8 A5; BC 20; D6 7F;"
    "B0 01; C0 05 05 0B 0B 09 09 16 16 0E 0E 07 07 26 26 15 15 01 01 03 03"
    "          06 06 0C 0C 0A 0A 16 16 0E 0E 08 08 26 26 15 15 02 02 04 04;"
    "B0 02; C0 00 0D 17 26 31 1C 2C 33 31 37 37 37 39 2E 2F 2F 07"
    "          00 0D 17 26 31 3F 3F 3F 3F 37 37 37 39 2E 2F 2F 07;"
    "B0 03; BA F0; C8 0B; C9 07; CA 43; CB 01; BC 00; D4 88; D5 09; D6 03; D7 04; E4 C0; E5 0D;"
    "C2 00 00 00 2A 00 00; DD 01 2A 00 00 00 00;"
    "B0 00; BF 1A; C0 0F; C2 0C; C4 0C;"
    "B0 06; B8 A5; C0 A5; BC 00; D5 32; C7 0F; B8 00; C0 00;"
    "B0 07; B1 00 05 10 22 36 4A 6C 9A D7 17 92 15 18 8C 00 3A 72 8C A5 B1 BE CA D1 D4 00 00 16 AF FF FF;"
    "B0 08; B1 04 05 11 24 39 4E 72 A3 E1 25 A8 2E 32 AD 28 63 9B B5 CF DB E8 F5 FA FC 00 00 16 AF FF FF;"
    "B0 09; B1 04 04 0F 22 37 4D 71 A2 E1 26 A9 2F 33 AC 24 5D 94 AC C5 D1 DC E8 ED F0 00 00 16 AF FF FF");

/// The i.MX93 board without its display controller, so that the test itself takes the panel up and down.
struct PanelBoard : TestBoard {
    PanelBoard() : TestBoard("imx93-panels") { host::node("lcdif").set_string("status", "disabled"); }

    // Drops the events of the bring-up, so that a test sees just those that its own calls cause.
    PanelRef bring_up_panel()
    {
        must(bring_up());
        take_events();
        return must(of_drm_find_panel(&host::node("panel")));
    }

    // Static, so that tests built on a plain TestBoard can use it too. It gives null once the
    // device is gone, which the second-link test relies on.
    static mipi_dsi_device* link(const char* name = "4ae10000.dsi.0")
    {
        return static_cast<mipi_dsi_device*>(host::find_device(name));
    }

    sim::Hx8279& ic() { return model<sim::Hx8279>("panel"); }
    bool powered() { return model<sim::Regulator>("panel_vdd").on(); }
};

TEST(Hx8279, ProgramsEachPanelAndOffersItsMode)
{
    const struct {
        const char* compatible;
        const Writes& writes;
        size_t count;
        drm_display_mode mode;
        u32 width_mm, height_mm;
    } panels[] = {
        {"startek,kd070fhfid078",
         startek_sequence,
         81,
         {156458, 1200, 1250, 1274, 1340, 1920, 1934, 1936, 1946},
         95,
         151},
        {"aoly,sl101pm1794fog-v15",
         aoly_sequence,
         212,
         {159420, 1200, 1280, 1340, 1364, 1920, 1930, 1944, 1948},
         136,
         217},
    };
    for (const auto& panel : panels) {
        TestBoard board{"imx93-panels"};
        // The compatible picks the panel's descriptor at probe, so it has to be in place before
        // the display comes up.
        host::node("panel").set_string("compatible", panel.compatible);
        const host::Display display = bring_up_display(board);
        const auto& ic = board.model<sim::Hx8279>("panel");
        EXPECT_TRUE(ic.showing());
        EXPECT_EQ(ic.writes(), panel.writes);
        // A literal count, which does not depend on how sequence() reads its text.
        EXPECT_EQ(ic.writes().size(), panel.count);

        drm_connector& connector = display.connector(ConnectorType::dsi);
        const auto modes = display.modes(connector);
        ASSERT_THAT(modes, ElementsAre(panel.mode));
        EXPECT_STREQ(modes[0].name, "1200x1920");
        // A panel with one mode marks it as preferred, which adds 0x08 to the 0x40 that a panel
        // with several modes reports.
        EXPECT_EQ(modes[0].type, 0x48);
        const drm_display_info& info = connector.display_info;
        EXPECT_THAT((std::array{info.bpc, info.width_mm, info.height_mm}),
                    ElementsAre(8, panel.width_mm, panel.height_mm));
    }
}

/// The times between the last seven events, in microseconds.
std::vector<i64> pauses()
{
    // Needs at least seven events in the log: the index starts at size() - 6, which would wrap for
    // a shorter log, and the entry before it is read as well.
    std::vector<i64> gaps;
    for (size_t i = sim::events().size() - 6; i < sim::events().size(); ++i)
        gaps.push_back((sim::events()[i].when.time - sim::events()[i - 1].when.time) / 1us);
    return gaps;
}

// Both ends are included.
auto between(i64 least, i64 most)
{
    return testing::AllOf(testing::Ge(least), testing::Le(most));
}

TEST(Hx8279, PowersUpAndDownInOrder)
{
    PanelBoard board;
    const PanelRef panel = board.bring_up_panel();
    EXPECT_EQ(board.link()->lanes, 4U);
    EXPECT_EQ(board.link()->format, DsiPixelFormat::rgb888);
    EXPECT_EQ(board.link()->mode_flags, 0xc05U);

    // The second round shows that powering down leaves nothing behind that would upset the next
    // start, including the flag bit that unprepare clears and prepare has to set again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_OK(drm_panel_atomic_prepare(panel.get()));
        ASSERT_OK(drm_panel_atomic_enable(panel.get()));
        // Six gaps between seven events: 5 to 6 ms from enable to reset, 6 to 7 ms from there
        // until the panel is awake, which takes in the register writes, and 130 ms more before the
        // display is on.
        EXPECT_THAT(pauses(), ElementsAre(0, 0, between(5000, 6000), between(6000, 7000),
                                          between(130'000, 131'000), 0));
        EXPECT_THAT(take_events(),
                    ElementsAre("panel_vdd on", "panel_iovcc on", "panel_enable high", "panel_reset high",
                                "panel awake", "panel display on", "panel_backlight on"));
        EXPECT_EQ(board.ic().writes(), startek_sequence);
        EXPECT_EQ(board.link()->mode_flags, 0xc05U);

        ASSERT_OK(drm_panel_atomic_disable(panel.get()));
        ASSERT_OK(drm_panel_atomic_unprepare(panel.get()));
        // On the way down the 130 ms lie between sleep and reset, followed by 100 to 500
        // microseconds before the enable line drops. The supplies then go off in the reverse of
        // the order in which they came on.
        EXPECT_THAT(pauses(), ElementsAre(0, 0, between(130'000, 131'000), between(100, 500), 0, 0));
        EXPECT_THAT(take_events(),
                    ElementsAre("panel_backlight off", "panel display off", "panel asleep", "panel_reset low",
                                "panel_enable low", "panel_iovcc off", "panel_vdd off"));
        // Compared with 0xc05, bit 0x800 is now clear.
        EXPECT_EQ(board.link()->mode_flags, 0x405U);
    }
}

TEST(Hx8279, AFailedPrepareStopsSendingPowersDownAndCanBeRetried)
{
    PanelBoard board;
    const PanelRef panel = board.bring_up_panel();
    const sim::DsiLink& link = board.model<sim::DsiHost>("dsi").link;
    host::allow_log("failed: -5");

    // The first page select, a write on that page, the very last write, and the exit from sleep.
    for (const int good_packets : {0, 2, 80, 81}) {
        // The link keeps its record across rounds, so only the growth during this attempt counts.
        const size_t before = link.sent().size();
        // Lets good_packets transfers through and fails the next one. The sequence has 81 writes,
        // so a skip of 80 hits the last of them and 81 hits the command after it.
        host::inject({.call = "mipi_dsi_transfer", .skip = good_packets});
        EXPECT_EQ(drm_panel_atomic_prepare(panel.get()).error(), Error::eio);
        // Equal counts mean that nothing more was sent after the failure, not even a command to
        // clean up.
        EXPECT_EQ(link.sent().size() - before, static_cast<size_t>(good_packets));
        EXPECT_FALSE(board.powered());

        // The fault has been used up, so the retry has to run the sequence from its start. The
        // chip's record then equals the full list, with no trace of the partial attempt.
        ASSERT_OK(drm_panel_atomic_prepare(panel.get()));
        EXPECT_EQ(board.ic().writes(), startek_sequence);
        // Reads page 5, register B3, whose value was set by the second write of the sequence.
        EXPECT_EQ(board.ic().read(5, 0xb3), 0x52);
        // Leaves the panel unpowered for the next round, as the powered() check after a failure
        // expects.
        ASSERT_OK(drm_panel_atomic_unprepare(panel.get()));
    }
}

TEST(Hx8279, ReportsAFailedCommandAndPowersDownRegardless)
{
    PanelBoard board;
    const PanelRef panel = board.bring_up_panel();
    host::allow_log("failed: -5");
    // Arms a fault for one transfer and then runs the step, so that the step's own command is the
    // one that fails.
    const auto failing = [&](auto step) {
        host::inject({.call = "mipi_dsi_transfer"});
        return step(panel.get()).error();
    };

    ASSERT_OK(drm_panel_atomic_prepare(panel.get()));
    EXPECT_EQ(failing(drm_panel_atomic_enable), Error::eio);
    // The failed enable has to leave the panel in a state from which enabling works; the disable
    // below then starts from an enabled panel.
    ASSERT_OK(drm_panel_atomic_enable(panel.get()));
    EXPECT_EQ(failing(drm_panel_atomic_disable), Error::eio);

    // With the command refused there is nothing to wait for, so the 130 ms pause is skipped and
    // just the short one between reset and enable remains, at most 500 microseconds.
    const host::Duration start = host::now();
    EXPECT_EQ(failing(drm_panel_atomic_unprepare), Error::eio);
    EXPECT_LT(host::now() - start, 1ms);
    EXPECT_FALSE(board.powered());
    // Although it returns an error, unprepare counts as done, so that the panel's state agrees
    // with its supplies.
    EXPECT_FALSE(panel->prepared);
}

TEST(Hx8279, ASecondLinkIsAttachedButGetsNoCommands)
{
    // The parity of the seed also picks which device is unbound at the end: the second host for
    // even seeds, the panel for odd ones.
    for (u32 seed = 0; seed < 6; ++seed) {
        TestBoard board{"imx93-panels", seed};
        // A devicetree node without a status counts as enabled, so this fits the second host.
        host::node("second_dsi").remove("status");
        bring_up_display(board);
        EXPECT_TRUE(board.model<sim::Hx8279>("panel").showing());
        EXPECT_THAT(board.model<sim::DsiHost>("second_dsi").link.sent(), IsEmpty());

        const mipi_dsi_device* second = PanelBoard::link("4ae20000.dsi.0");
        ASSERT_TRUE(second && second->attached);
        EXPECT_STREQ(second->name, "KD070FHFID078");
        EXPECT_EQ(second->lanes, 4U);
        EXPECT_EQ(second->mode_flags, 0xc05U);
        ASSERT_OK(first_display().turn_off(first_display().crtc()));
        // Powering down changes the flags of both links alike, even though the second one carried
        // no packet.
        EXPECT_EQ(second->mode_flags, 0x405U);

        // Either the panel or the second host may be the first to go.
        host::unbind(board.device_at(seed % 2 ? "panel" : "second_dsi"));
        EXPECT_EQ(PanelBoard::link("4ae20000.dsi.0"), nullptr);
    }
}

TEST(Hx8279, ProbeReportsWhatIsWrongWithTheBoard)
{
    const auto fit_second_host = [] { host::node("second_dsi").remove("status"); };
    // With equal limits the supply can give just this voltage. The cases use 2'999'999, one
    // microvolt short of 3 V, and 1'900'001, one above 1.9 V; either has to fail the probe.
    const auto set_voltage = [](const char* supply, u32 microvolts) {
        host::node(supply).set_cells("regulator-min-microvolt", {microvolts});
        host::node(supply).set_cells("regulator-max-microvolt", {microvolts});
    };
    const struct {
        std::function<void()> bend;
        Error error;
        // Null where only the error code is checked.
        const char* message = nullptr;
    } cases[] = {
        {[] { host::node("panel").remove("enable-gpios"); }, Error::none},
        {[&] { set_voltage("panel_vdd", 2'999'999); }, Error::einval},
        {[&] { set_voltage("panel_iovcc", 1'900'001); }, Error::einval},
        {[] { host::inject({.call = "gpiod_get", .subject = "enable"}); }, Error::enomem,
         "Failed to get enable GPIO"},
        {[] { host::node("panel").remove("reset-gpios"); }, Error::enoent, "Failed to get reset GPIO"},
        {[] { host::node("panel_backlight").remove("compatible"); }, Error::eprobe_defer,
         "Failed to get backlight"},
        {[&] {
             // The host's node is enabled but nothing will drive it, so the probe is put off
             // rather than refused for good.
             fit_second_host();
             host::node("second_dsi").set_string("compatible", "vestrel,no-driver");
         },
         Error::eprobe_defer, "Cannot get secondary DSI host"},
        {[&] {
             fit_second_host();
             host::inject({.call = "mipi_dsi_device_register_full"});
         },
         Error::enomem, "Cannot get secondary DSI node"},
        {[&] {
             fit_second_host();
             // Skipping one call lets the first link attach and fails the second.
             host::inject({.call = "mipi_dsi_attach", .skip = 1});
         },
         Error::eio, "Cannot attach to DSI1 host."},
    };
    for (const auto& [bend, error, message] : cases) {
        PanelBoard board;
        // Has to come before bring_up(), since the probe reads the nodes and meets the injected
        // faults there.
        bend();
        if (message)
            host::expect_log(message);
        // A failed probe of the panel does not fail the board as a whole; its error is looked up
        // on the device.
        ASSERT_OK(board.bring_up());
        EXPECT_EQ(host::probe_result(*board.link()), error) << (message ? message : "");
        // The panel can be found exactly when its probe succeeded, so a failed probe must not
        // leave one registered.
        EXPECT_EQ(static_cast<bool>(of_drm_find_panel(&host::node("panel"))), error == Error::none);
    }
}

/// Has the driver's routines bind the board's panel with a descriptor of the test's own.
struct CustomPanelBoard : PanelBoard {
    // The match table keeps the address of the descriptor, so the descriptor has to outlive the
    // board.
    explicit CustomPanelBoard(const hx8279_panel_desc& descriptor, const char* controller_status = "disabled")
        : matches{{"vestrel,custom-panel", &descriptor}}
    {
        // The base class has just disabled the controller; a caller that wants a whole display
        // passes "okay" to undo that.
        host::node("lcdif").set_string("status", controller_status);
        power_on();
        host::node("panel").set_string("compatible", "vestrel,custom-panel");
        must(bring_up());
        must(mipi_dsi_driver_register_full(driver));
    }

    // Runs before the members are destroyed, so the driver is unregistered while it and its match
    // table still exist.
    ~CustomPanelBoard() { mipi_dsi_driver_unregister(driver); }

    // Declared ahead of driver, which refers to it: members are built in this order and destroyed
    // in reverse.
    const of_device_id matches[1];
    const mipi_dsi_driver driver{{"custom", matches}, hx8279::hx8279_probe, hx8279::hx8279_remove};
};

std::array<hx8279::DigitalGamma, 3> gamma_ending_in(u8 last_low_byte, u8 last_top_bits)
{
    // The two other curves stay all zero, which is level and so accepted.
    std::array<hx8279::DigitalGamma, 3> curves{};
    curves[2].bytes[21] = curves[2].bytes[22] = 5;
    curves[2].bytes[23] = last_low_byte;
    // This byte holds the top bits of the last levels: bits 0 and 1 belong to level 23, bits 2 and
    // 3 to level 22. So 0x01 lifts a last level of 4 to 260, above the 5 before it, while 0x04
    // lifts level 22 to 261, above a last level of 6.
    curves[2].bytes[29] = last_top_bits;
    return curves;
}

TEST(Hx8279, EachDescriptorRuleHoldsAtItsBound)
{
    const auto level = gamma_ending_in(5, 0);
    const auto falling = gamma_ending_in(4, 0);
    const auto rising_by_top_bits = gamma_ending_in(4, 0x01);
    const auto falling_by_top_bits = gamma_ending_in(6, 0x04);
    // Where an upper bound is tried, the largest accepted value stands beside the first refused
    // one, such as 0x1f and 0x20 for goa_lead[0] or 127 and 128 for clr_start[3].
    const struct {
        std::function<void(hx8279_panel_desc&)> bend;
        /// Null if it is accepted; empty if only the general message comes.
        const char* complaint;
    } cases[] = {
        {[](auto& desc) { desc.volt_mv = {8700, 6700, 4000, 4000}; }, nullptr},
        {[](auto& desc) { desc.volt_mv[0] = 8699; }, ""},
        {[](auto& desc) { desc.volt_mv[1] = 6699; }, ""},
        {[](auto& desc) { desc.volt_mv[2] = 3999; }, ""},
        {[](auto& desc) { desc.volt_mv[3] = 3999; }, ""},
        {[](auto& desc) { desc.goa_lead = {0x1f, 0x3f, 0x1f}; }, nullptr},
        {[](auto& desc) { desc.goa_lead[0] = 0x20; }, "Invalid lead timings in GOA config"},
        {[](auto& desc) { desc.goa_lead[1] = 0x40; }, "Invalid lead timings in GOA config"},
        {[](auto& desc) { desc.goa_lead[2] = 0x20; }, "Invalid lead timings in GOA config"},
        {[](auto& desc) { desc.clr_start[3] = 127; }, nullptr},
        {[](auto& desc) { desc.clr_start[3] = 128; }, "Invalid start position for CLR4"},
        {[](auto& desc) { desc.clr_start.fill(-1), desc.clr_polarity.fill(-1); }, ""},
        {[](auto& desc) { desc.clr_polarity[1] = 2; }, "Invalid polarity for CLR2"},
        {[](auto& desc) { desc.clr_polarity[2] = 0; }, ""},
        {[](auto& desc) { desc.p6_bc = 0x77; }, nullptr},
        {[](auto& desc) { desc.p6_bc = 0x78; }, ""},
        {[&](auto& desc) { desc.dig_gamma = &level; }, nullptr},
        {[&](auto& desc) { desc.dig_gamma = &rising_by_top_bits; }, nullptr},
        {[&](auto& desc) { desc.dig_gamma = &falling; }, "Invalid dgamma values: 4 < 5!"},
        {[&](auto& desc) { desc.dig_gamma = &falling_by_top_bits; }, "Invalid dgamma values: 6 < 261!"},
    };
    int index = 0;
    for (const auto& [bend, complaint] : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        // Each case starts from a fresh copy of a valid descriptor, so a refusal can come from its
        // one change alone.
        hx8279_panel_desc descriptor = hx8279::startek_kd070fhfid078;
        // Has to be done before the board is built, because the constructor already probes the
        // panel.
        bend(descriptor);
        CustomPanelBoard board{descriptor};
        EXPECT_EQ(host::probe_result(*board.link()), complaint ? Error::einval : Error::none);
        if (complaint) {
            host::expect_log("Invalid DriverIC configuration");
            host::expect_log(complaint);
        }
    }
}

TEST(Hx8279, OfSeveralModesNoneIsPreferredAndTheFirstGivesTheDepth)
{
    // The fields are the mode, its bits per colour and whether it is a video mode. The first entry
    // decides the last two for the panel as a whole.
    const hx8279::hx8279_panel_mode modes[] = {{mode_800x480, 6, true}, {mode_1080p60, 8, false}};
    const hx8279_panel_desc descriptor{.modes = modes, .lanes = 4};
    CustomPanelBoard board{descriptor, "okay"};
    const host::Display display = bring_up_display(board);
    drm_connector& connector = display.connector(ConnectorType::dsi);

    const auto offered = display.modes(connector);
    // The connector's order differs from the descriptor's, so the depth checked below comes from
    // the descriptor's first mode, not from the first one offered.
    EXPECT_THAT(offered, ElementsAre(mode_1080p60, mode_800x480));
    EXPECT_THAT(offered, testing::Each(testing::Field(&drm_display_mode::type, 0x40)));
    EXPECT_EQ(connector.display_info.bpc, 6U);
    EXPECT_EQ(board.link()->mode_flags, 0xc05U);
}

TEST(Hx8279, WritesOnlyWhatTheDescriptorSets)
{
    // These two groups are written on page 3 even for a descriptor that sets nothing there, so
    // each case contains them.
    const std::string maps = "C2 00 00 00 00 00 00; DD 00 00 00 00 00 00;";
    const struct {
        // Fills a descriptor that is otherwise empty. A zero voltage means unset: {8700, 0, 0,
        // 4149} writes just BF and C4, and 8700, the lowest value allowed, is coded as 0. Setting
        // p6_c7 alone still brings the whole page 6 sequence with its A5 and 00 writes around it.
        std::function<void(hx8279_panel_desc&)> fill;
        std::string writes;
    } cases[] = {
        // Without a GOA configuration its start positions are not even checked.
        {[](auto& desc) { desc.clr_start[0] = 500; }, "B0 03;" + maps},
        {[](auto& desc) { desc.volt_mv = {8700, 0, 0, 4149}; }, "B0 03;" + maps + "B0 00; BF 00; C4 02"},
        {[](auto& desc) { desc.p5_bc = 9; }, "B0 05; BC 09; B0 03;" + maps},
        {[](auto& desc) { desc.p5_b3_lo = 0xf1; }, "B0 05; B3 01; B0 03;" + maps},
        {[](auto& desc) { desc.p6_c7 = 1; },
         "B0 03;" + maps + "B0 06; B8 A5; C0 A5; BC 00; C7 01; B8 00; C0 00"},
        {[](auto& desc) {
             desc.goa_lead[2] = 2;
             desc.p3_ca_bit7 = true;
             desc.p3_bc = 7;
             desc.clr_polarity = {-1, -1, 1, 0};
             // A CLR signal is written if it has both a start and a polarity. Only the third has:
             // start 127 is 0x7f, and polarity 1 adds 0x80, which gives D6 FF.
             desc.clr_start = {3, -1, 127, -1};
         },
         "B0 03; CA C2; CB 00; BC 07; D6 FF; E5 00;" + maps},
    };
    for (const auto& [fill, writes] : cases) {
        // The false marks a mode that is not a video mode, so the link's flags lack the 0x005 seen
        // in the other tests.
        const hx8279::hx8279_panel_mode command_mode[] = {{mode_800x480, 8, false}};
        hx8279_panel_desc descriptor{.modes = command_mode, .lanes = 2};
        fill(descriptor);
        CustomPanelBoard board{descriptor};
        // Preparing is enough, as the whole sequence is sent before the panel is enabled.
        ASSERT_OK(drm_panel_atomic_prepare(board.bring_up_panel().get()));
        EXPECT_EQ(board.ic().writes(), sequence(writes));
        EXPECT_EQ(board.link()->mode_flags, 0xc00U);
    }
}

} // namespace
} // namespace vestrel::test
