// Reports in both directions, from devices that keep to the protocol and from those that do not.
#include "platform/include/i2c_client.h"
#include "tests/drivers/hid/hidlink/touchpad_board.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Message = sim::Touchpad::Message;
using enum HidReportType;
using enum HidRequest;

// status() turns a result into one number, so a byte count and an error can be compared in the
// same way.
const long einval = status(Error::einval);

struct Reports : testing::Test {
    // The contents move into the member buffer, where an answer can still be examined after the
    // call. The first byte is the place of the report number, even for report 0.
    long request(HidRequest kind, HidReportType type, u8 number, Message contents)
    {
        buffer = std::move(contents);
        return status(board.hid().ll_driver->raw_request(board.hid(), number, buffer, type, kind));
    }

    long output_report(const Message& report)
    {
        return status(board.hid().ll_driver->output_report(board.hid(), report));
    }

    /// A frame with no fingers in which the button is down, under the given length field.
    void send_click(u16 length)
    {
        // Two bytes of length, the report number at index 2 and the button in the last byte. The
        // length field is written separately from the real size, so a test can make it lie; 15 is
        // the honest value.
        Message report(15);
        write_at(report, 0, length);
        report[2] = 1;
        report[14] = 1;
        board.pad().send(report);
        board.rest();
    }

    const Events click{{EV_KEY, BTN_LEFT, 1}, syn};
    TouchpadBoard board;
    Message buffer;
};

TEST_F(Reports, AreEncodedForTheWire)
{
    board.start();
    // 0x33 is type 3 (feature) above report number 3, and the next 03 is the request to set.
    // Register 0x0023 takes the data, whose length of 5 counts its own two bytes and the three of
    // the report.
    EXPECT_EQ(request(set_report, feature, 3, {3, 1, 2}), 3);
    // Numbers from 15 up do not fit the half byte: it becomes f, and the number follows in a byte
    // of its own, here 0x14. The two requests below mark the border, with 14 still packed and 15
    // not.
    EXPECT_EQ(request(set_report, feature, 20, {20, 1, 2}), 3);
    EXPECT_EQ(request(set_report, output, 14, {14}), 1);
    EXPECT_EQ(request(set_report, output, 15, {15}), 1);
    // Report 0 means that the device does not number its reports. The leading zero is kept off the
    // wire but still counted in the result.
    EXPECT_EQ(request(set_report, feature, 0, {0, 9}), 2);
    EXPECT_EQ(output_report({0, 7, 8, 9}), 4);
    EXPECT_EQ(output_report({5, 7}), 2);
    EXPECT_THAT(board.timeline(),
                ElementsAre("W 22 00 33 03 23 00 05 00 03 01 02", "W 22 00 3f 03 14 23 00 05 00 14 01 02",
                            "W 22 00 2e 03 23 00 03 00 0e", "W 22 00 2f 03 0f 23 00 03 00 0f",
                            "W 22 00 30 03 23 00 03 00 09", "W 25 00 05 00 07 08 09", "W 25 00 04 00 05 07"));
}

TEST_F(Reports, BadRequestsNeverReachTheWire)
{
    // Without room for output reports the device has no output register to write to, which is the
    // reason for enosys below. A descriptor edit has to precede start(), where the driver reads
    // it.
    board.pad().descriptor.max_output_length = 0;
    board.start();
    // The number asked for has to agree with the first byte of the buffer.
    EXPECT_EQ(request(set_report, feature, 3, {4, 1}), einval);
    EXPECT_EQ(request(set_report, input, 1, {1, 1}), einval);
    EXPECT_EQ(request(get_report, output, 1, {1, 1}), einval);
    EXPECT_EQ(request(set_report, feature, 0, {}), einval);
    EXPECT_EQ(request(get_report, feature, 0, {}), einval);
    EXPECT_EQ(request(HidRequest{2}, feature, 3, {3}), status(Error::eio));
    // An empty report is refused as invalid before the lack of an output register is noticed.
    EXPECT_EQ(output_report({}), einval);
    EXPECT_EQ(output_report({0, 1}), status(Error::enosys));
    EXPECT_THAT(board.timeline(), IsEmpty());
}

TEST_F(Reports, FailedTransfersAreReturned)
{
    board.start();
    // One refusal for each of the two requests, since setting and getting both begin by writing
    // register 0x22.
    board.pad().refuse("W 22", 2);
    host::expect_log("failed to set a report to device: -5");
    host::expect_log("failed to get a report from device: -5");
    EXPECT_EQ(request(set_report, feature, 3, {3, 1}), status(Error::eio));
    EXPECT_EQ(request(get_report, feature, 3, {3, 1}), status(Error::eio));
}

TEST_F(Reports, AnswersAreCutToWhatWasAskedFor)
{
    board.start();
    host::expect_log("device returned incorrect report (8 vs 7 expected)");
    // The length field counts itself, so {4, 0, 7, 1, 2} delivers two bytes and leaves the third
    // in the buffer alone. 0xffff is cut to the three bytes asked for, and lengths of 2 or less
    // deliver none. A wrong report number is an error although the bytes have been copied. For
    // report 0 the number's place is filled with 0 and counted, giving {0, 5, 6}.
    const struct {
        u8 number;
        Message answer;
        long result;
        Message buffer;
    } cases[] = {
        {7, {4, 0, 7, 1, 2}, 2, {7, 1, 9}}, {7, {0xff, 0xff, 7, 1, 2, 3}, 3, {7, 1, 2}},
        {7, {2, 0, 7}, 0, {9, 9, 9}},       {7, {1, 0, 7}, 0, {9, 9, 9}},
        {7, {3, 0, 8}, einval, {8, 9, 9}},  {0, {9, 0, 5, 6, 7}, 3, {0, 5, 6}},
        {0, {2, 0}, 0, {0, 9, 9}},
    };
    for (const auto& expected : cases) {
        board.pad().answers[expected.number] = expected.answer;
        EXPECT_EQ(request(get_report, feature, expected.number, {9, 9, 9}), expected.result);
        EXPECT_EQ(buffer, expected.buffer);
    }

    // Discards the events of the cases above, so that the next check sees a single request.
    board.timeline();
    // 1000 bytes are asked for, but the read stops at the 128 that the driver's buffer has room
    // for.
    request(get_report, input, 20, Message(1000));
    EXPECT_THAT(board.timeline(), ElementsAre("W 22 00 1f 02 14 23 00 + R 128"));
}

TEST(ReportBuffers, FitTheLongestReport)
{
    // 100 bits are 13 bytes, and a report of no bits gets the same 64, which is therefore the
    // floor. 0x03e8 is 1000 bits or 125 bytes, and 0x03e9 takes 126; both need 128.
    const struct {
        Message descriptor;
        size_t size;
    } cases[] = {
        {{0x85, 1, 0x75, 1, 0x95, 100, 0x81, 2}, 64},
        {{0x85, 1, 0x75, 1, 0x96, 0xe8, 0x03, 0x81, 2}, 128},
        {{0x75, 1, 0x96, 0xe9, 0x03, 0x91, 2}, 128},
        {{0x85, 1, 0x75, 0, 0x95, 0, 0xb1, 2}, 64},
    };
    for (const auto& [descriptor, size] : cases) {
        TouchpadBoard board;
        board.pad().set_report_descriptor(descriptor);
        board.start();
        // The size leaves out the report number, hence one byte more for the longest report.
        // Filling with 20 makes the first byte match the number requested.
        Message longest(1 + size, 20), too_long(2 + size, 20);
        hid_device& hid = board.hid();
        EXPECT_EQ(status(hid.ll_driver->raw_request(hid, 20, longest, feature, set_report)), 1 + size);
        EXPECT_EQ(status(hid.ll_driver->raw_request(hid, 20, too_long, feature, set_report)), einval);
    }
}

TEST_F(Reports, BuffersThatCannotGrowStayUsable)
{
    board.start();
    hid_device& hid = board.hid();
    // 8000 bits are 1000 bytes, more than the present buffers hold, so start() has to allocate new
    // ones.
    const hid_report huge{.id = 1, .size = 8000};
    hid.report_enum[0].reports = {&huge, 1};
    EventFile file;
    // Fails the first, second and third allocation in turn, so that some attempts give up with
    // part of the new buffers in hand.
    for (int skip = 0; skip < 3; ++skip) {
        host::inject({.call = "kzalloc", .skip = skip});
        EXPECT_EQ(hid.ll_driver->start(hid).error(), Error::enomem);
    }
    // 126 bytes would not fit the minimum of 64, so this shows that the earlier buffers kept their
    // size as well as their use.
    EXPECT_EQ(request(set_report, feature, 20, Message(126, 20)), 126);
    send_click(15);
    EXPECT_EQ(file.read(), click);
}

TEST_F(Reports, WaitForAResetToEnd)
{
    // Vendor 0x044e has its devices reset at resume, which opens the window that the sender aims
    // for.
    board.identify_as(0x044e, 1);
    board.start();
    ASSERT_OK(host::system_suspend());
    const host::Task sender = host::spawn("sender", [&] {
        // 10 ms lands inside the 60 ms pause after power-on. The report must not cut into the
        // reset, so it appears behind the whole sequence.
        host::sleep_for(10ms);
        output_report({5, 7});
    });
    ASSERT_OK(host::system_resume());
    host::join(sender);
    EXPECT_EQ(board.timeline(),
              Lines{power_sleep} + reset_sequence + (Lines{touchpad_mode, "W 25 00 04 00 05 07"}));
}

TEST_F(Reports, InputCountsOnlyWhileTheDeviceIsOpen)
{
    // An empty property acts as a flag, and it has to be set before start() powers the board on.
    host::node("touchpad").set_cells("wakeup-source", {});
    board.start();
    // A reference, so the later checks see the live count.
    const u32& wakeups = board.client().sleep.wakeup_events;
    send_click(15);
    std::optional<EventFile> file{std::in_place};
    send_click(15);
    EXPECT_EQ(file->read(), click);
    EXPECT_EQ(wakeups, 1);

    // With the file still open, a device outside the multitouch group does not count either. The
    // group is put back so that closing the file is the sole difference in the last try.
    board.hid().group = 0x0100;
    send_click(15);
    board.hid().group = HID_GROUP_MULTITOUCH;
    file.reset();
    send_click(15);
    EXPECT_EQ(wakeups, 1);
}

TEST_F(Reports, BadLengthFieldsAreDropped)
{
    board.start();
    EventFile file;
    // 1 is less than the field's own two bytes, and 16 and 0xffff are more than the 15 bytes read.
    // These are logged.
    for (const u16 length : {1, 16, 0xffff}) {
        host::expect_log("hidlink_get_input: incomplete report (15/" + std::to_string(length) + ")");
        send_click(length);
    }
    // These are dropped without a message: 0, a bare length field, and a report that lacks its
    // last byte, the button.
    send_click(0);
    send_click(2);
    send_click(14);
    EXPECT_THAT(file.read(), IsEmpty());
    // A good report still gets through, so the bad ones have not upset the driver.
    send_click(15);
    EXPECT_EQ(file.read(), click);
}

TEST_F(Reports, InputReadIsBoundedByTheBuffer)
{
    // The device claims reports of up to 65535 bytes; the read has to stay within the 128-byte
    // buffer.
    board.pad().descriptor.max_input_length = 0xffff;
    board.start();
    host::expect_log("incomplete report (128/129)");
    send_click(129);
    EXPECT_THAT(board.timeline(), ElementsAre("R 128"));
}

TEST_F(Reports, ShortReadIsDropped)
{
    board.start();
    EventFile file;
    auto& adapter = *static_cast<i2c_client&>(board.client()).adapter;
    static const i2c_algorithm* wires;
    // The lambda becomes a plain function pointer and cannot capture, which is why the real
    // algorithm is kept in a static variable.
    const i2c_algorithm cut_short{.xfer = [](i2c_adapter& on, std::span<i2c_msg> messages) {
        --messages[0].len;
        return wires->xfer(on, messages);
    }};
    wires = std::exchange(adapter.algo, &cut_short);
    host::expect_log("hidlink_get_input: got 14 data instead of 15");
    send_click(15);
    // cut_short belongs to this function while the adapter outlives it, so the real algorithm has
    // to be back before the test returns.
    adapter.algo = wires;
    EXPECT_THAT(file.read(), IsEmpty());
}

TEST_F(Reports, QuirkClampsTheLengthField)
{
    board.identify_as(0x048d, 0x837a);
    board.start();
    EventFile file;
    // Whatever the field says, too small or too large, it is replaced by 15, as the three logged
    // lines beginning with 0f 00 show.
    for (const u16 length : {1, 16, 0xffff}) {
        send_click(length);
        EXPECT_EQ(file.read(), click);
        // Releases the button; without this the next click would change nothing and yield no
        // event. The read that follows clears the release from the file.
        board.pad().touch({});
        board.rest();
        file.read();
    }
    EXPECT_EQ(host::times_logged("input: 0f 00 01 00 00 00 00 00 00 00 00 00 00 00 01"), 3);
}

TEST_F(Reports, NothingIsClampedToLessThanALengthField)
{
    board.identify_as(0x048d, 0x837a);
    // A limit of 1 would clamp the length below the two bytes of its own field. The message still
    // names 15, so the field was left as it came.
    board.pad().descriptor.max_input_length = 1;
    board.start();
    const EventFile file;
    host::expect_log("incomplete report (1/15)");
    send_click(15);
}

TEST_F(Reports, QuirkWarnsOnceOfInterruptsWithoutData)
{
    board.identify_as(0x04f3, 0x1234);
    board.start();
    // Allowed for both interrupts; the count at the end demands that the message appears exactly
    // once.
    host::allow_log("hidlink_get_input: IRQ triggered but there's no data");
    send_click(0xffff);
    send_click(0xffff);
    EXPECT_EQ(host::times_logged("there's no data"), 1);
}

} // namespace
} // namespace vestrel::test
