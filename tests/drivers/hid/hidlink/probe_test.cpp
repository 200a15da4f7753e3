// From the firmware's description to a working input device, and every way in which that can fail.
#include "platform/include/interrupt.h"
#include "sim/hardware/i2c/wires.h"
#include "tests/drivers/hid/hidlink/touchpad_board.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const Lines acpi_power_up{"firmware _DSM", "firmware D0"};

TEST(Probe, TouchOnTheWireWakesABlockedReader)
{
    for (u32 seed = 0; seed < 8; ++seed) {
        TouchpadBoard board{"acpi-touchpad", seed};
        ASSERT_EQ(board.probe(), Error::none);
        EXPECT_EQ(board.timeline(), acpi_power_up + identification + reset_sequence + set_up);
        // Address 0x2c shifted left gives 0x58, or 0x59 with the read bit. A one-byte read comes
        // first; then register 0x0020 goes out low byte first, and the descriptor that comes back
        // opens with its length, 0x001e or 30, and its version, 0x0100.
        EXPECT_THAT(board.model<sim::I2cWires>("wires").take_transcript(),
                    testing::StartsWith("S 59+ 00- P S 58+ 20+ 00+ Sr 59+ 1e+ 00+ 00+ 01+"));

        EventFile file{blocking};
        Events packet;
        const host::Task reader = host::spawn("reader", [&] { packet = file.read(); });
        // Ten simulated seconds pass without input, so a reader that returns early is caught by
        // the next check.
        board.rest();
        ASSERT_FALSE(reader->finished);

        board.pad().touch({{.id = 5, .x = 1200, .y = 700}});
        // The other task writes packet through a reference, so it may not be compared before the
        // join.
        host::join(reader);
        // Contact 5 arrives as tracking id 0. The codes 0x39, 0x35 and 0x36 are the multitouch
        // tracking id, x and y, and 0x14a is BTN_TOUCH; the single-touch axes 0 and 1 repeat the
        // position.
        EXPECT_EQ(packet, (Events{{EV_ABS, 0x39, 0},
                                  {EV_ABS, 0x35, 1200},
                                  {EV_ABS, 0x36, 700},
                                  {EV_KEY, 0x14a, 1},
                                  {EV_ABS, 0, 1200},
                                  {EV_ABS, 1, 700},
                                  syn}));
        EXPECT_THAT(board.timeline(), ElementsAre(input_read));
    }
}

TEST(Probe, DescribesTheDeviceToUserSpace)
{
    TouchpadBoard board;
    // Edits of the firmware node have to come before identify_as(), which goes through pad() and
    // thereby powers the board on.
    host::node("firmware").set_string("vestrel,ids", "ACPI0C50");
    // Wider than the 16-bit register number that goes over the wire; the probe succeeds with the
    // low half, 0x0020.
    host::node("firmware").set_cells("vestrel,dsm-integer", {0x10020});
    board.identify_as(0x12ab, 0x0cd0);
    board.start();

    EventFile file;
    std::array<char, 64> name{}, path{};
    std::array<u16, 4> id{};
    // The upper half of a request number carries the buffer size: 0x40 for the 64 characters here
    // and 0x08 for the four 16-bit ids below.
    file.exchange(0x80404506, name);
    file.exchange(0x80404507, path);
    file.exchange(0x80084502, id);
    EXPECT_STREQ(name.data(), "ACPI0C50:00 12AB:0CD0");
    EXPECT_STREQ(path.data(), "i2c-ACPI0C50:00");
    EXPECT_THAT(id, ElementsAre(0x18, 0x12ab, 0x0cd0, 0x0100));
    EXPECT_TRUE(board.client().sleep.async_suspend);
    EXPECT_EQ(host::times_logged("drivers/hid/hidlink/hidlink-core.cpp: HID probe called for i2c 0x2c"), 1);
    EXPECT_EQ(host::times_logged("hidlink_xfer: cmd=22 00 00 01"), 1);
}

TEST(Probe, KeepsTheTriggerAndTheKindOfAddress)
{
    // With no trigger configured (0) the interrupt ends up level-low (8), while a configured
    // level-high (4) is kept.
    for (const auto [configured, used] : {std::pair{0U, 8U}, {4, 4}}) {
        TouchpadBoard board;
        host::node("touchpad").set_cells("interrupts", {touchpad_irq, configured});
        // 0x22c does not fit in seven bits, where 0x7f is the largest address.
        host::node("touchpad").set_cells("reg", {0x22c});
        EXPECT_EQ(board.probe(), Error::none);
        EXPECT_EQ(irq_get_trigger_type(touchpad_irq), used);
    }
}

TEST(Probe, FirmwareCanRuleTheDeviceOut)
{
    for (const char* refused : {"CHPN0001", "IDEA5002"}) {
        TouchpadBoard board;
        auto& ids = host::node("firmware").properties["vestrel,ids"];
        // Nine characters are the eight of the id plus its terminator. The id is appended, so the
        // ones already listed stay and a single refused id outweighs them.
        ids.insert(ids.end(), refused, refused + 9);
        EXPECT_EQ(board.probe(), Error::enodev);
        // The refusal comes before the firmware is asked for anything and before the device is
        // powered.
        EXPECT_THAT(board.timeline(), IsEmpty());
    }
    // Two bad answers: none, and the number 0x20 wrapped in a buffer instead of given as an
    // integer. In both the device is never brought to D0.
    for (const bool answers_with_buffer : {false, true}) {
        TouchpadBoard board;
        host::node("firmware").remove("vestrel,dsm-integer");
        if (answers_with_buffer)
            host::node("firmware").set_cells("vestrel,dsm-buffer", {0x20});
        host::expect_log("Error _DSM call to get HID descriptor address failed");
        EXPECT_EQ(board.probe(), Error::enodev);
        EXPECT_THAT(board.timeline(), ElementsAre("firmware _DSM"));
    }
}

TEST(Probe, FailureUnwindsWithItsErrorAndMessages)
{
    using Board = SuppliedBoard;
    constexpr char no_descriptor[] = "Failed to fetch the HID Descriptor";
    const Lines before_set_up = identification + reset_sequence;
    // The cases run roughly in the order in which a probe gets to them. An absent wire means that
    // the supply never came on, while an empty one means that it did but no transfer got through.
    // The expected lines also fix when a check is made: a report descriptor length of 4097 is
    // refused before the reset is sent, whereas the one-byte descriptor {0xc0} has to be read
    // first.
    const struct {
        std::function<void(Board&)> spoil;
        Error error;
        Lines messages;
        /// While the supply is on; none if it never is.
        std::optional<Lines> wire;
    } cases[] = {
        {[](Board&) { host::node("touchpad").remove("interrupts"); },
         Error::einval,
         {"HID over i2c has not been provided an Int IRQ"},
         {}},
        {[](Board&) { host::inject({"of_irq_get"}); },
         Error::enxio,
         {"HID over i2c doesn't have a valid IRQ"},
         {}},
        {[](Board&) { host::inject({.call = "of_irq_get", .error = Error::eprobe_defer, .times = 99}); },
         Error::eprobe_defer,
         {},
         {}},
        {[](Board&) { host::inject({.call = "regulator_enable", .error = Error::eio}); }, Error::eio, {}, {}},
        {[](Board&) { host::inject({.call = "i2c_transfer", .times = 2}); }, Error::enxio, {}, Lines{}},
        {[](Board& board) { board.pad().refuse("W 20"); },
         Error::enodev,
         {"failed to fetch HID descriptor: -5", no_descriptor},
         Lines{"R 1", "W 20 NAK"}},
        {[](Board& board) { board.pad().descriptor.version = 0x0200; },
         Error::enodev,
         {"unexpected HID descriptor bcdVersion (0x0200)", no_descriptor},
         identification},
        {[](Board& board) { board.pad().descriptor.length = 28; },
         Error::enodev,
         {"weird size of HID descriptor (28)", no_descriptor},
         identification},
        {[](Board&) { host::inject({"request_threaded_irq"}); },
         Error::enomem,
         {"Could not register for hid-touchpad interrupt, irq = 40, ret = -12"},
         identification},
        {[](Board&) { host::inject({.call = "hid_add_device", .error = Error::enodev}); },
         Error::enodev,
         {},
         identification},
        {[](Board& board) { board.pad().set_report_descriptor({}); },
         Error::einval,
         {"can't add hid device: -22"},
         identification},
        {[](Board& board) { board.pad().descriptor.report_descriptor_length = 4097; },
         Error::einval,
         {"can't add hid device: -22"},
         identification},
        {[](Board& board) { board.pad().refuse("W 21"); },
         Error::eio,
         {"reading report descriptor failed", "can't add hid device: -5"},
         before_set_up + Lines{"W 21 NAK"}},
        {[](Board& board) { board.pad().set_report_descriptor({0xc0}); },
         Error::einval,
         {"can't add hid device: -22"},
         before_set_up + Lines{"W 21 00 + R 1"}},
    };
    for (const auto& [spoil, error, messages, wire] : cases) {
        SCOPED_TRACE(testing::PrintToString(messages));
        Board board;
        // Spoiling comes before the probe, on a board of its own, so that no damage carries over
        // to the next case.
        spoil(board);
        std::ranges::for_each(messages, host::expect_log);
        EXPECT_EQ(board.probe(), error);
        // Once the supply has come on, a failed probe has to end by switching it off. Refusing "W
        // 20", for example, gives "vdd on", "R 1", "W 20 NAK", "vdd off".
        EXPECT_EQ(board.timeline(), wire ? Lines{"vdd on"} + *wire + Lines{"vdd off"} : Lines{});
    }
}

TEST(Probe, GivesASleepyDeviceASecondChance)
{
    TouchpadBoard board;
    // A single failure is made good by a second try; two in a row end the probe with enxio in the
    // table above.
    host::inject({"i2c_transfer"});
    board.pad().refuse(power_on);
    EXPECT_EQ(board.probe(), Error::none);
    EXPECT_EQ(board.timeline(),
              acpi_power_up + identification + Lines{"W 22 00 00 08 NAK"} + reset_sequence + set_up);
    // Events 0 and 1 are the firmware's, so event 2 is the first read on the wire. The injected
    // failure leaves no event, and the time shows that the driver paused before trying again.
    EXPECT_GE(sim::events()[2].when.time, 400us);
}

TEST(Probe, TriesAResetFourTimes)
{
    // A refused reset puts the device back to sleep and is followed by a second's pause.
    // timeline() notes a pause when the next event arrives, so the last "1000 ms" shows up because
    // "vdd off" follows it.
    const Lines failed_attempt{power_on, "60 ms", "W 22 00 00 01 NAK", power_sleep, "1000 ms"};
    const Lines three_attempts =
        Lines{"vdd on"} + identification + failed_attempt + failed_attempt + failed_attempt;
    for (const int refusals : {3, 4}) {
        SuppliedBoard board;
        board.pad().refuse(reset, refusals);
        host::expect_log("failed to reset device: -5");
        // Allowed rather than expected, because it appears with four refusals but not with three,
        // where the fourth attempt succeeds.
        host::allow_log("can't add hid device: -5");
        EXPECT_EQ(board.probe(), refusals == 3 ? Error::none : Error::eio);
        EXPECT_EQ(board.timeline(), three_attempts + (refusals == 3 ? reset_sequence + set_up
                                                                    : failed_attempt + Lines{"vdd off"}));
    }
}

TEST(Probe, RepeatsAtOnceAResetThatCouldNotBeFinished)
{
    TouchpadBoard board;
    // The five transfers let through are the presence read, the descriptor, power-on, reset and
    // the input read that acknowledges it. The two that fail are the closing power-on and its
    // repetition, after which the whole sequence starts again without the 1000 ms pause.
    host::inject({.call = "i2c_transfer", .skip = 5, .times = 2});
    host::expect_log("failed to change power setting.");
    EXPECT_EQ(board.probe(), Error::none);
    EXPECT_EQ(board.timeline(), acpi_power_up + identification +
                                    (Lines{power_on, "60 ms", reset, input_read}) + reset_sequence + set_up);
}

TEST(Probe, GoesOnWithoutTheAcknowledgementOfAReset)
{
    TouchpadBoard board;
    // The driver waits out its 1000 ms where the input read would have been, then powers on and
    // carries on as usual.
    board.pad().acknowledges_reset = false;
    host::expect_log("device did not ack reset within 1000 ms");
    EXPECT_EQ(board.probe(), Error::none);
    EXPECT_EQ(board.timeline(), acpi_power_up + identification +
                                    (Lines{power_on, "60 ms", reset, "1000 ms", power_on, "60 ms"}) + set_up);
}

TEST(Probe, SurvivesEveryFailure)
{
    // Nothing in here may insist on success, since opening the file, suspending or resuming can be
    // the very step that is made to fail. A resume is tried only after a suspend that worked.
    const auto use = [](sim::Board& board) {
        const auto file = host::File::open("event0", nonblocking);
        board.model<sim::Touchpad>("touchpad").touch({{.id = 0, .x = 1, .y = 2}});
        TouchpadBoard::rest();
        if (host::system_suspend(host::SleepKind::poweroff))
            std::ignore = host::system_resume(host::SleepKind::poweroff);
    };
    // The lower bound keeps the sweep from passing after hardly any failures were tried.
    EXPECT_GT(sweep_failures("acpi-touchpad", use), 40);
}

} // namespace
} // namespace vestrel::test
