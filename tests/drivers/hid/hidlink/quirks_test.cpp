// Every row of the quirk tables, by what it changes on the wire, and the built-in descriptors.
#include "platform/host/hid/report_descriptor.h"
#include "tests/drivers/hid/hidlink/touchpad_board.h"

namespace vestrel::test {
namespace {

using testing::Contains;

// Edits the devicetree, so it has to be called before anything that powers the board on, such as
// pad(), identify_as() or start().
void call_machine(const char* vendor, const char* product)
{
    host::node("dmi").set_string("vestrel,system-vendor", vendor);
    host::node("dmi").set_string("vestrel,product-name", product);
}

TEST(Quirks, ChangeTheProbeAndTheSleepOfTheirDevices)
{
    const Lines usual_probe = reset_sequence + set_up;
    const Lines usual_sleep = Lines{power_sleep} + wake_up_sequence;
    // A fixed 100 ms wait takes the place of the input read that acknowledges a reset.
    const Lines timed_reset = Lines{power_on, "60 ms", reset, "100 ms", power_on, "60 ms"} + set_up;
    // Resuming runs the full reset in place of a plain power-on, and the touchpad mode has to be
    // set again afterwards.
    const Lines reset_at_resume = Lines{power_sleep} + reset_sequence + Lines{touchpad_mode};
    // Each row differs from the usual traffic in at most one of its two halves. 06cb:7a14 is the
    // neighbour without a quirk. 0488:1063 gets no sleep command, 6243 gets one more power-on
    // after set-up, 04f3 gets none after the reset, and 27c6:0d42 stays asleep for 1500 ms before
    // it is woken.
    const struct {
        u16 vendor;
        u16 product;
        Lines probe;
        Lines sleep;
    } cases[] = {
        {0x0911, 0x5288, timed_reset, usual_sleep},
        {0x103c, 0x184f, timed_reset, usual_sleep},
        {0x2386, 0x3118, timed_reset, usual_sleep},
        {0x36b6, 0xc001, timed_reset, usual_sleep},
        {0x044e, 0x1234, usual_probe, reset_at_resume},
        {0x06cb, 0x7a13, usual_probe, reset_at_resume},
        {0x06cb, 0x7a14, usual_probe, usual_sleep},
        {0x0488, 0x1063, usual_probe, wake_up_sequence},
        {0x6243, 0x1234, usual_probe + Lines{power_on}, usual_sleep},
        {0x04f3, 0x1234, Lines{power_on, "60 ms", reset, input_read} + set_up, usual_sleep},
        {0x27c6, 0x0d42, usual_probe, Lines{power_sleep, "1500 ms"} + wake_up_sequence},
    };
    for (const auto& [vendor, product, probe, sleep] : cases) {
        SCOPED_TRACE(host::format("%04x:%04x", vendor, product));
        TouchpadBoard board;
        board.identify_as(vendor, product);
        // The devices with a timed reset are simulated as never acknowledging it. A driver that
        // still waited for them would show "1000 ms" in the timeline instead of "100 ms".
        board.pad().acknowledges_reset = probe != timed_reset;
        ASSERT_EQ(board.probe(), Error::none);
        // This call also consumes the events of the probe, so the one after the resume returns
        // nothing but suspend and resume.
        EXPECT_EQ(board.timeline(), (Lines{"firmware _DSM", "firmware D0"} + identification + probe));
        EXPECT_OK(host::system_suspend());
        EXPECT_OK(host::system_resume());
        EXPECT_EQ(board.timeline(), sleep);
    }
}

TEST(Quirks, ListedMachinesDoNotAskTheirTouchpadForDescriptors)
{
    // The last three rows are near misses: a longer product name, the vendor of one row with the
    // product of another, and a listed machine with a different touchpad id. Machine and id both
    // have to match.
    const struct {
        const char* vendor;
        const char* product;
        bool built_in = true;
        const char* id = "SYNA3602";
    } cases[] = {
        {"TECLAST", "F6 Pro"},
        {"TECLAST", "F7"},
        {"TREKSTOR", "Primebook C13"},
        {"TREKSTOR", "Primebook C11"},
        {"TREKSTOR", "Primebook C11B"},
        {"TREKSTOR", "SURFBOOK E11B"},
        {"Direkt-Tek", "DTLAPY116-2"},
        {"Direkt-Tek", "DTLAPY133-1"},
        {"MEDIACOM", "FlexBook edge11 - M-FBE11"},
        {"MEDIACOM", "FlexBook_edge13-M-FBE13"},
        {"AXDIA International GmbH", "WINBOOK 13"},
        {"iBall", "Aer3"},
        {"SCHNEIDER", "SCL142ALM"},
        {"VERO", "K147"},
        {"TECLAST", "F7 Plus", false},
        {"VERO", "F7", false},
        {"TECLAST", "F7", false, "SYNA3603"},
    };
    for (const auto& [vendor, product, built_in, id] : cases) {
        SCOPED_TRACE(product);
        TouchpadBoard board;
        call_machine(vendor, product);
        // Overwrites the first eight characters in place and leaves the terminator alone, so an id
        // here has to be exactly eight characters long.
        std::copy_n(id, 8, host::node("firmware").properties["vestrel,ids"].begin());
        ASSERT_EQ(board.probe(), Error::none);
        // Register 0x20 holds the HID descriptor and 0x21 the report descriptor. They are replaced
        // together, hence no reads or two, never one.
        EXPECT_THAT(board.timeline(),
                    Contains(testing::MatchesRegex("W 2[01] 00 .*")).Times(built_in ? 0 : 2));
        // 0x0911 comes from the built-in descriptor, 0x1209 from the one that the simulated
        // touchpad supplies itself.
        EXPECT_EQ(board.hid().vendor, built_in ? 0x0911 : 0x1209);
    }
}

struct BuiltInDescriptors : testing::Test {
    // The board member is constructed before this body runs, so its nodes can be edited here.
    // start() comes last because the machine and the id have to be in place when the driver
    // probes.
    BuiltInDescriptors()
    {
        call_machine("TECLAST", "F7");
        std::copy_n("SYNA3602", 8, host::node("firmware").properties["vestrel,ids"].begin());
        board.start();
    }

    TouchpadBoard board;
};

TEST_F(BuiltInDescriptors, MakeTheTouchpadWork)
{
    EventFile file;
    // The length 27 comes first, then report 4. The next byte has both flag bits set and contact 2
    // in the three bits above them; 0x0a44 is x = 2628 and 0x0534 is y = 1332, the largest values
    // that the descriptor allows.
    sim::Touchpad::Message touch{27, 0, 4, 0x03 | 2 << 2, 0x44, 0x0a, 0x34, 0x05};
    // Zeroes fill the other three fingers of five bytes each and the two-byte scan time: 3 + 4 * 5
    // + 2 = 25. The two bytes added next are the contact count and the button.
    touch.resize(25);
    touch.insert(touch.end(), {1, 1});
    board.pad().send(touch);
    // Mouse report 1 with the second button down, 0x81 as the signed -127 and 5. The first button
    // is up in it, which releases the one that the touch report pressed.
    board.pad().send({6, 0, 1, 0x02, 0x81, 0x05});
    board.rest();

    // Both reads ask for the longest input report, 27 bytes, although the second message has just
    // 6.
    EXPECT_EQ(board.timeline(), (Lines{"R 27", "R 27"}));
    EXPECT_EQ(file.read(), (Events{{EV_ABS, ABS_MT_TRACKING_ID, 0},
                                   {EV_ABS, ABS_MT_POSITION_X, 2628},
                                   {EV_ABS, ABS_MT_POSITION_Y, 1332},
                                   {EV_KEY, BTN_TOUCH, 1},
                                   {EV_ABS, ABS_X, 2628},
                                   {EV_ABS, ABS_Y, 1332},
                                   {EV_KEY, BTN_LEFT, 1},
                                   syn,
                                   {EV_KEY, BTN_LEFT, 0},
                                   {EV_KEY, BTN_LEFT + 1, 1},
                                   {EV_REL, REL_X, -127},
                                   {EV_REL, REL_Y, 5},
                                   syn}));
    // A lone report number 0 is not sent, so the length field counts nothing but its own two
    // bytes.
    EXPECT_OK(board.hid().ll_driver->output_report(board.hid(), std::array<u8, 1>{}));
    EXPECT_EQ(board.timeline(), Lines{"W 25 00 02 00"});
}

/// "<type><report id> in <collections>: <count>x<bits> <usages> <ranges>"
std::string describe(const host::ReportDescriptor& descriptor, const host::HidField& field)
{
    std::string text = host::format("%c%d in", "iof"[std::to_underlying(field.type)], field.report_id);
    // Walks from the innermost collection outwards, so "Ld0022 Ad0005" is a logical finger
    // collection inside the touchpad application.
    for (auto at = field.collection; at; at = descriptor.collections[*at].parent)
        text +=
            host::format(" %c%x", "PAL"[descriptor.collections[*at].kind], descriptor.collections[*at].usage);
    // Constant fields are padding, of which just the total number of bits matters.
    if (field.constant)
        return text + host::format(": %u constant", field.count * field.size);

    text += host::format(": %ux%u", field.count, field.size);
    // Two usages are enough to tell the fields apart and keep the line for the 256-byte field
    // short.
    for (u32 index = 0; index < std::min(field.count, 2U); ++index)
        text += host::format(" %x", field.usage(index));
    text += host::format(" %ld..%ld%s", field.logical.minimum, field.logical.maximum,
                         field.relative ? " relative" : "");
    // Left out when both unit and range are zero. The scan time has a unit but no physical range
    // and therefore prints "0..0 unit 1001 e-4".
    if (field.unit || field.physical != host::HidRange{})
        text += host::format(" %ld..%ld unit %x e%d", field.physical.minimum, field.physical.maximum,
                             field.unit, field.unit_exponent);
    return text;
}

TEST_F(BuiltInDescriptors, HaveTheShapeOfTheTouchpadsReports)
{
    const auto& descriptor = host::report_descriptor_of(board.hid());
    Lines shape;
    for (const host::HidField& field : descriptor.fields)
        shape.push_back(describe(descriptor, field));

    const Lines mouse{
        "i1 in P10001 A10002: 2x1 90001 90002 0..1",
        "i1 in P10001 A10002: 6 constant",
        "i1 in P10001 A10002: 2x8 10030 10031 -127..127 relative",
    };
    // Flags, contact number and padding fill one byte (2 + 3 + 3 bits) and the two coordinates
    // four more. Unit 11 with exponent -2 is hundredths of a centimetre, so 1050 is a width of
    // 10.5 cm.
    const Lines finger{
        "i4 in Ld0022 Ad0005: 2x1 d0047 d0042 0..1",
        "i4 in Ld0022 Ad0005: 1x3 d0051 0..5",
        "i4 in Ld0022 Ad0005: 3 constant",
        "i4 in Ld0022 Ad0005: 1x16 10030 0..2628 0..1050 unit 11 e-2",
        "i4 in Ld0022 Ad0005: 1x16 10031 0..1332 0..700 unit 11 e-2",
    };
    const Lines rest{
        "i4 in Ad0005: 1x16 d0056 0..65535 0..0 unit 1001 e-4",
        "i4 in Ad0005: 1x8 d0054 0..127",
        "i4 in Ad0005: 1x1 90001 0..1",
        "i4 in Ad0005: 7 constant",
        "f2 in Ad0005: 2x4 d0055 d0059 0..15",
        "f7 in Ad0005: 1x1 d0060 0..1",
        "f7 in Ad0005: 7 constant",
        "f6 in Ad0005: 256x8 ff0000c5 ff0000c5 0..255",
        "f13 in Aff000001: 2x8 ff000001 ff000002 0..255",
        "f3 in Ld0022 Ad000e: 1x8 d0052 0..10",
        "f5 in Pd0022 Ad000e: 2x1 d0057 d0058 0..1",
        "f5 in Pd0022 Ad000e: 6 constant",
    };
    // Fields are compared in the order of their declaration, with the finger collection repeated
    // for each of the four contacts.
    EXPECT_EQ(shape, mouse + finger + finger + finger + finger + rest);
}

TEST(Quirks, OneMachineHasItsTouchscreenUpsideDown)
{
    // The first row matches fully; each of the others changes one of product, vendor and machine,
    // and that alone turns the inversion off.
    const struct {
        const char* machine;
        u16 vendor;
        u16 product;
        bool inverted;
    } cases[] = {
        {"dynabook K50/FR", 0x04f3, 0x2dcd, true},
        {"dynabook K50/FR", 0x04f3, 0x2dce, false},
        {"dynabook K50/FR", 0x04f4, 0x2dcd, false},
        {"dynabook K50", 0x04f3, 0x2dcd, false},
    };
    for (const auto& [machine, vendor, product, inverted] : cases) {
        TouchpadBoard board;
        call_machine("Dynabook Inc.", machine);
        board.identify_as(vendor, product);
        board.start();
        EventFile file{blocking};
        board.pad().touch({{.id = 0, .x = 100, .y = 200}});
        // Inverted values are counted from the far end of axes that reach 3000 and 2000: 3000 -
        // 100 = 2900 and 2000 - 200 = 1800.
        EXPECT_THAT(file.read(), testing::IsSupersetOf(Events{{EV_ABS, ABS_X, inverted ? 2900 : 100},
                                                              {EV_ABS, ABS_Y, inverted ? 1800 : 200}}));
    }
}

} // namespace
} // namespace vestrel::test
