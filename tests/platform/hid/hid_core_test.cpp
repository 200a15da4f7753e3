// The HID core: its parser, and what its driver makes of a touchpad's frames.
#include "platform/host/hid/report_descriptor.h"
#include "tests/drivers/hid/hidlink/touchpad_board.h"

namespace vestrel::test {
namespace {

using Items = std::vector<u8>;

// Feeds hand-written report descriptors to the parser, then runs a simulated touchpad and reads
// its input events back. The parser tests cover refusal, the usages of a field and its resolution;
// the latter two append a main item to each case, since only that turns the items before it into a
// field. The pointer tests start a board with a touchpad, whose descriptor must be changed before
// the start, and look at what an event file reports.
TEST(ReportDescriptor, MalformedOnesAreRefused)
{
    // Some faults show only by arithmetic. For the report over 16 KiB, 0x4000 fields of 8 bits are
    // exactly 16 KiB and one more field exceeds it. For the size that wraps, 16 bits times
    // 0x10000000 is 2^32, which is 0 in 32 bits and would look like an empty report. In the range
    // that is backwards once in its page, the minimum is 0x0001'0031 and the bare maximum 0x30
    // becomes 0x0001'0030 only at the main item, so the check must wait until then.
    const std::pair<const char*, Items> cases[] = {
        {"item cut short", {0x26, 0xff}},
        {"long item", {0xfe, 0x00, 0x00}},
        {"unknown main item", {0xd0}},
        {"collection left open", {0xa1, 0x01}},
        {"end without a collection", {0xc0}},
        {"pop without a push", {0xb4}},
        {"too many pushes", Items(17, 0xa4)},
        {"report id 0", {0x85, 0x00}},
        {"report id 256", {0x86, 0x00, 0x01}},
        {"usage range backwards", {0x19, 0x02, 0x29, 0x01}},
        {"report over 16 KiB", {0x75, 0x08, 0x96, 0x00, 0x40, 0x81, 0x02, 0x95, 0x01, 0x81, 0x02}},
        {"size that wraps", {0x75, 0x10, 0x97, 0x00, 0x00, 0x00, 0x10, 0x81, 0x02}},
        {"range backwards once in its page",
         {0x1b, 0x31, 0x00, 0x01, 0x00, 0x29, 0x30, 0x05, 0x01, 0x81, 0x02}},
        {"delimiter inside a delimiter", {0xa9, 0x01, 0xa9, 0x01}},
        {"delimiter closed twice", {0xa9, 0x01, 0xa9, 0x00, 0xa9, 0x00}},
        {"main item in a delimited set", {0xa9, 0x01, 0x09, 0x30, 0x81, 0x02}},
    };
    for (const auto& [fault, items] : cases)
        EXPECT_EQ(host::parse_report_descriptor(items).error(), Error::einval) << fault;
}

// A bare usage id takes the usage page that holds at its main item; a four-byte one names its own page;
// of a delimited set of alternatives the first names the control.
TEST(ReportDescriptor, UsagesTakeTheirPageAtTheMainItem)
{
    // The field has three controls. Where fewer usages are given, the last one serves the
    // remaining controls, hence the repeated values. In the last case the delimited set offers
    // 0x32, 0x30 and a range, of which 0x32 alone counts, and 0x31 goes to the second control.
    const std::pair<Items, std::vector<host::HidUsage>> cases[] = {
        {{0x05, 0x09, 0x09, 0x30, 0x09, 0x31, 0x05, 0x01}, {0x0001'0030, 0x0001'0031, 0x0001'0031}},
        {{0x05, 0x01, 0x0b, 0x42, 0x00, 0x0d, 0x00, 0x09, 0x30}, {0x000d'0042, 0x0001'0030, 0x0001'0030}},
        {{0x19, 0x01, 0x29, 0x03, 0x05, 0x09}, {0x0009'0001, 0x0009'0002, 0x0009'0003}},
        {{0x05, 0x01, 0xa9, 0x01, 0x09, 0x32, 0x09, 0x30, 0x19, 0x33, 0x29, 0x35, 0xa9, 0x00, 0x09, 0x31},
         {0x0001'0032, 0x0001'0031, 0x0001'0031}},
    };
    for (const auto& [usages, expected] : cases) {
        Items items = usages;
        // Three fields of 8 bits and an input item, which closes the usages into one field.
        items.insert(items.end(), {0x75, 0x08, 0x95, 0x03, 0x81, 0x02});
        const auto parsed = host::parse_report_descriptor(items);
        // Stops the test here, as the next line reads the parsed result.
        ASSERT_TRUE(parsed) << testing::PrintToString(usages);
        const host::HidField& field = parsed->fields.at(0);
        EXPECT_EQ((std::vector{field.usage(0), field.usage(1), field.usage(2)}), expected)
            << testing::PrintToString(usages);
    }
}

// Resolution = logical extent / (physical extent x 10^exponent), in counts per millimetre.
TEST(ReportDescriptor, ResolutionOfALengthIsPerMillimetre)
{
    // The exponent is a signed number of four bits, so 0x0e is -2 and 0x0d is -3. In the first
    // case 1000 x 10^-2 cm are 100 mm, and 3000 / 100 gives 30. In the second, 100 x 10^-2 inch
    // are 25.4 mm, and 1000 / 25.4 is cut to 39.
    const std::pair<Items, i32> cases[] = {
        // 3000 counts over 1000 x 10^-2 cm.
        {{0x26, 0xb8, 0x0b, 0x46, 0xe8, 0x03, 0x65, 0x11, 0x55, 0x0e}, 30},
        // 1000 counts over 100 x 10^-2 inch.
        {{0x26, 0xe8, 0x03, 0x45, 0x64, 0x65, 0x13, 0x55, 0x0e}, 39},
        // Without a physical extent, 255 counts over 255 x 10^-3 cm.
        {{0x26, 0xff, 0x00, 0x65, 0x11, 0x55, 0x0d}, 100},
        // An angle and a time are no lengths; nor is no unit.
        {{0x26, 0xff, 0x00, 0x45, 0x0a, 0x65, 0x12}, 0},
        {{0x26, 0xff, 0x00, 0x45, 0x0a, 0x66, 0x01, 0x10}, 0},
        {{0x26, 0xff, 0x00, 0x45, 0x0a}, 0},
    };
    for (const auto& [globals, expected] : cases) {
        Items items = globals;
        // A single 16-bit X axis, which takes on the global items in front of it.
        items.insert(items.end(), {0x05, 0x01, 0x09, 0x30, 0x75, 0x10, 0x95, 0x01, 0x81, 0x02});
        const auto parsed = host::parse_report_descriptor(items);
        ASSERT_TRUE(parsed) << testing::PrintToString(globals);
        EXPECT_EQ(parsed->fields.at(0).resolution(), expected) << testing::PrintToString(globals);
    }
}

TEST(HidPointer, AxesShowTheResolutionOfTheirUnit)
{
    TouchpadBoard board;
    // 1000 x 10^-2 cm of physical extent for X, up to 3000, and Y, up to 2000.
    auto items = board.pad().report_descriptor();
    const Items x{0x09, 0x30};
    const auto at = std::ranges::search(items, x).begin();
    // Put in front of X, the physical extent and unit also hold for Y, because global items stay
    // in force until they are replaced. Y thus gets 2000 counts over 100 mm, which is 20.
    items.insert(at, {0x46, 0xe8, 0x03, 0x65, 0x11, 0x55, 0x0e});
    board.pad().set_report_descriptor(items);
    board.start();

    EventFile file;
    const auto resolution = [&](u32 axis) {
        input_absinfo info{};
        // The axis sits in the low bits of the request, so one lambda serves all four axes.
        EXPECT_EQ(file.exchange(0x80184540 | axis, info), 0);
        return info.resolution;
    };
    EXPECT_EQ((std::array{resolution(ABS_X), resolution(ABS_Y), resolution(ABS_MT_POSITION_X),
                          resolution(ABS_MT_POSITION_Y)}),
              (std::array{30, 20, 30, 20}));
}

TEST(HidPointer, TracksContactsAcrossFramesOfSeveralReports)
{
    TouchpadBoard board;
    board.start();
    EventFile file;
    const auto frame = [&](const std::vector<sim::Touchpad::Finger>& fingers) {
        board.pad().touch(fingers);
        // Lets the board handle the reports before the events are read.
        board.rest();
        return file.read();
    };
    const auto slot = [](i32 value) { return input_value{EV_ABS, ABS_MT_SLOT, value}; };
    const auto id = [](i32 value) { return input_value{EV_ABS, ABS_MT_TRACKING_ID, value}; };
    const auto x = [](i32 value) { return input_value{EV_ABS, ABS_MT_POSITION_X, value}; };
    const auto pointer_x = [](i32 value) { return input_value{EV_ABS, ABS_X, value}; };
    const auto touching = [](i32 value) { return input_value{EV_KEY, BTN_TOUCH, value}; };

    // The pad's ids 7, 8 and 9 become tracking ids 0, 1 and 2. Slot 0 is not announced since it is
    // already the current one, and Y is absent because it has not changed from 0. The pointer
    // follows the first contact.
    EXPECT_EQ(frame({{7, 10, 0}, {8, 20, 0}, {9, 30, 0}}),
              (Events{id(0), x(10), slot(1), id(1), x(20), slot(2), id(2), x(30), touching(1), pointer_x(10),
                      syn}));
    // Slot 2 is still current, so the move of contact 9 needs no slot event. Contact 7 is missing
    // and gives up slot 0, and the pointer passes to contact 8, the oldest one left, although 9
    // comes first in the frame.
    EXPECT_EQ(frame({{9, 31, 0}, {8, 20, 0}}), (Events{x(31), slot(0), id(-1), pointer_x(20), syn}));
    // A frame without a change yields no events at all, not even a syn.
    EXPECT_EQ(frame({{9, 31, 0}, {8, 20, 0}}), Events{});
    // A contact without confidence counts as lifted, just like contact 8, which is missing, so no
    // touch remains.
    EXPECT_EQ(frame({{.id = 9, .x = 31, .y = 0, .confident = false}}),
              (Events{slot(1), id(-1), slot(2), id(-1), touching(0), syn}));
}

} // namespace
} // namespace vestrel::test
