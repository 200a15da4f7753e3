// The input interrupt, and the HID core's requests. The core's buffers always begin with a report id,
// while the wire leaves out an id of 0.
#include "drivers/hid/hidlink/reports.h"

#include <algorithm>

#include "drivers/hid/hidlink/quirks.h"
#include "drivers/hid/hidlink/wire.h"
#include "platform/include/pm_wakeup.h"

namespace vestrel::kernel::hidlink {
namespace {

constexpr size_t reset_acknowledgement = 0;
/// What is read from a device that does not drive the bus.
constexpr size_t no_data = 0xffff;

constinit AtomicBits warned_of_no_data;

void pass_on_input(hidlink_device& link, size_t length)
{
    dev_dbg(*link.client, "input: %*ph\n", static_cast<int>(length), link.inbuf.data());
    if (!link.flags.test(HIDLINK_STARTED))
        return;

    if (link.hid->group != HID_GROUP_RMI)
        pm_wakeup_dev_event(*link.client);
    std::ignore =
        hid_safe_input_report(*link.hid, HidReportType::input, link.inbuf.span().subspan(length_field_size),
                              length - length_field_size, ReportContext::interrupt);
}

void hidlink_get_input(hidlink_device& link)
{
    const i2c_client& client = *link.client;
    const MutableBytes input =
        link.inbuf.span().first(std::min<size_t>(link.hdesc.wMaxInputLength, link.bufsize));
    const int size = static_cast<int>(input.size());

    const auto received = i2c_transfer_buffer_flags(client, input, I2C_M_RD);
    if (!received)
        return;
    if (*received != input.size())
        return dev_err(client, "%s: got %d data instead of %d\n", __func__, static_cast<int>(*received),
                       size);

    size_t length = *read_at<le16>(link.inbuf.span());
    if (length == reset_acknowledgement) {
        if (link.flags.test_and_clear(HIDLINK_RESET_PENDING))
            wake_up(link.wait);
        return;
    }
    if (length == no_data && (link.quirks & HIDLINK_Q_IGNORE_FFFF_LENGTH)) {
        if (!warned_of_no_data.test_and_set(0))
            dev_warn(client, "%s: IRQ triggered but there's no data\n", __func__);
        return;
    }
    if (length > input.size() || length < length_field_size) {
        if (!(link.quirks & HIDLINK_Q_CLAMP_INPUT_LENGTH) || input.size() < length_field_size)
            return dev_err(client, "%s: incomplete report (%d/%d)\n", __func__, size,
                           static_cast<int>(length));
        length = input.size();
        write_at(input, 0, le16(length));
    }
    pass_on_input(link, length);
}

Result<size_t> send_report(hidlink_device& link, WireType type, Bytes report, ReportRoute route)
{
    const auto no_reset_meanwhile = mutex_lock(link.reset_lock);
    return 1 + TRY(hidlink_set_or_send_report(link, type, report[0], report.subspan(1), route));
}

Result<size_t> set_raw_report(hidlink_device& link, u8 report_number, Bytes report, HidReportType type)
{
    if (report[0] != report_number || type == HidReportType::input)
        return Error::einval;
    const WireType wire_type = type == HidReportType::feature ? WireType::feature : WireType::output;
    return send_report(link, wire_type, report, ReportRoute::set_report);
}

Result<size_t> get_raw_report(hidlink_device& link, u8 report_number, MutableBytes report, HidReportType type)
{
    if (type == HidReportType::output)
        return Error::einval;
    const WireType wire_type = type == HidReportType::feature ? WireType::feature : WireType::input;
    if (report_number != 0)
        return hidlink_get_report(link, wire_type, report_number, report);

    report[0] = 0;
    const size_t length = TRY(hidlink_get_report(link, wire_type, report_number, report.subspan(1)));
    return length == 0 ? 0 : 1 + length;
}

} // namespace

irqreturn_t hidlink_irq(int, void* cookie)
{
    hidlink_get_input(*static_cast<hidlink_device*>(cookie));
    return IRQ_HANDLED;
}

Result<size_t> hidlink_raw_request(hid_device& hid, u8 report_number, MutableBytes report, HidReportType type,
                                   HidRequest request)
{
    if (report.empty())
        return Error::einval;
    switch (request) {
    case HidRequest::get_report:
        return get_raw_report(link_of(hid), report_number, report, type);
    case HidRequest::set_report:
        return set_raw_report(link_of(hid), report_number, report, type);
    }
    return Error::eio;
}

Result<size_t> hidlink_output_report(hid_device& hid, Bytes report)
{
    if (report.empty())
        return Error::einval;
    return send_report(link_of(hid), WireType::output, report, ReportRoute::output_register);
}

} // namespace vestrel::kernel::hidlink
