// Encoding commands, and the timing that devices need round power changes and resets.
#include "drivers/hid/hidlink/wire.h"

#include <algorithm>

#include "drivers/hid/hidlink/quirks.h"

namespace vestrel::kernel::hidlink {
namespace {

constexpr u32 power_on_settle_ms = 60;
constexpr u32 reset_timeout_ms = 1000;
constexpr u32 unacknowledged_reset_ms = 100;

/// Lays a message out in `cmdbuf`, and holds cmd_lock for as long as it lives.
class Message {
public:
    Message(hidlink_device& link, le16 reg) : locked_(mutex_lock(link.cmd_lock)), buffer_(link.cmdbuf.span())
    {
        add_word(reg);
    }

    void add(Bytes bytes)
    {
        std::copy(bytes.begin(), bytes.end(), buffer_.begin() + length_);
        length_ += bytes.size();
    }

    void add_byte(u8 byte) { add(bytes_of(byte)); }
    void add_word(le16 word) { add(bytes_of(word)); }

    void add_command(Opcode opcode, WireType type = WireType::none, u8 id = 0)
    {
        add_byte(std::to_underlying(type) << 4 | std::min(id, extended_report_id));
        add_byte(std::to_underlying(opcode));
        if (id >= extended_report_id)
            add_byte(id);
    }

    void add_report(u8 id, Bytes data)
    {
        add_word(length_field_size + (id != 0) + data.size());
        if (id != 0)
            add_byte(id);
        add(data);
    }

    MutableBytes bytes() const { return buffer_.first(length_); }

private:
    MutexGuard locked_;
    MutableBytes buffer_;
    size_t length_ = 0;
};

/// A write, a read, or the two with a repeated START between them.
Result<> hidlink_xfer(const i2c_client& client, MutableBytes send, MutableBytes receive = {})
{
    std::array<i2c_msg, 2> messages{};
    size_t count = 0;
    const auto add_message = [&](MutableBytes buffer, u16 direction) {
        const u16 flags = (client.flags & I2C_M_TEN) | I2C_M_DMA_SAFE | direction;
        messages[count++] = {client.addr, flags, static_cast<u16>(buffer.size()), buffer.data()};
    };

    if (!send.empty()) {
        dev_dbg(client, "%s: cmd=%*ph\n", __func__, static_cast<int>(send.size()), send.data());
        add_message(send, 0);
    }
    if (!receive.empty())
        add_message(receive, I2C_M_RD);
    return TRY(i2c_transfer(*client.adapter, {messages.data(), count})) == count ? Error::none : Error::eio;
}

/// Gives a device that did not answer a moment before it is asked again.
void let_device_wake()
{
    usleep_range(400, 500);
}

Result<> send_power_command(hidlink_device& link, PowerState state)
{
    Message message{link, link.hdesc.wCommandRegister};
    message.add_command(Opcode::set_power, WireType::none, std::to_underlying(state));
    return hidlink_xfer(*link.client, message.bytes());
}

Result<> send_reset_command(hidlink_device& link)
{
    Message message{link, link.hdesc.wCommandRegister};
    message.add_command(Opcode::reset);
    // The acknowledgement can come before the transfer has returned.
    link.flags.set(HIDLINK_RESET_PENDING);
    TRY_LOG(hidlink_xfer(*link.client, message.bytes()), *link.client, "failed to reset device: %d\n",
            try_errno);
    return {};
}

} // namespace

Result<> hidlink_alloc_buffers(hidlink_device& link, size_t size)
{
    auto inbuf = TRY(Array<u8>::allocate(size));
    auto rawbuf = TRY(Array<u8>::allocate(size));
    auto cmdbuf = TRY(Array<u8>::allocate(size + command_overhead));

    link.inbuf = std::move(inbuf);
    link.rawbuf = std::move(rawbuf);
    link.cmdbuf = std::move(cmdbuf);
    link.bufsize = size;
    return {};
}

void hidlink_free_buffers(hidlink_device& link)
{
    link.inbuf = {};
    link.rawbuf = {};
    link.cmdbuf = {};
    link.bufsize = 0;
}

Result<> hidlink_probe_address(const i2c_client& client)
{
    if (i2c_smbus_read_byte(client))
        return {};
    let_device_wake();
    return i2c_smbus_read_byte(client).error();
}

Result<> hidlink_read_register(hidlink_device& link, u16 reg, MutableBytes into)
{
    const Message message{link, reg};
    return hidlink_xfer(*link.client, message.bytes(), into);
}

Result<> hidlink_set_power(hidlink_device& link, PowerState state)
{
    dev_dbg(*link.client, "%s\n", __func__);
    Result<> sent = send_power_command(link, state);
    if (!sent && state == PowerState::on) {
        let_device_wake();
        sent = send_power_command(link, state);
    }
    TRY_LOG(sent, *link.client, "failed to change power setting.\n");

    if (state == PowerState::on)
        msleep(power_on_settle_ms);
    return {};
}

Result<> hidlink_start_hwreset(hidlink_device& link)
{
    dev_dbg(*link.client, "%s\n", __func__);
    TRY(hidlink_set_power(link, PowerState::on));

    const Result<> sent = send_reset_command(link);
    if (!sent) {
        link.flags.clear(HIDLINK_RESET_PENDING);
        std::ignore = hidlink_set_power(link, PowerState::sleep);
    }
    return sent;
}

Result<> hidlink_finish_hwreset(hidlink_device& link)
{
    const auto acknowledged = [&] { return !link.flags.test(HIDLINK_RESET_PENDING); };

    dev_dbg(*link.client, "%s: waiting...\n", __func__);
    if (link.quirks & HIDLINK_Q_SKIP_RESET_WAIT)
        msleep(unacknowledged_reset_ms);
    else if (!wait_event_timeout(link.wait, acknowledged, reset_timeout_ms))
        dev_warn(*link.client, "device did not ack reset within 1000 ms\n");
    link.flags.clear(HIDLINK_RESET_PENDING);
    dev_dbg(*link.client, "%s: finished.\n", __func__);

    if (link.quirks & HIDLINK_Q_NO_POWER_ON_AFTER_RESET)
        return {};
    return hidlink_set_power(link, PowerState::on);
}

Result<size_t> hidlink_set_or_send_report(hidlink_device& link, WireType type, u8 report_id, Bytes data,
                                          ReportRoute route)
{
    dev_dbg(*link.client, "%s\n", __func__);
    const bool do_set = route == ReportRoute::set_report;
    if (data.size() > link.bufsize)
        return Error::einval;
    if (!do_set && link.hdesc.wMaxOutputLength == 0)
        return Error::enosys;

    Message message{link, do_set ? link.hdesc.wCommandRegister : link.hdesc.wOutputRegister};
    if (do_set) {
        message.add_command(Opcode::set_report, type, report_id);
        message.add_word(link.hdesc.wDataRegister);
    }
    message.add_report(report_id, data);
    TRY_LOG(hidlink_xfer(*link.client, message.bytes()), *link.client,
            "failed to set a report to device: %d\n", try_errno);
    return data.size();
}

Result<size_t> hidlink_get_report(hidlink_device& link, WireType type, u8 report_id, MutableBytes into)
{
    dev_dbg(*link.client, "%s\n", __func__);
    Message message{link, link.hdesc.wCommandRegister};
    message.add_command(Opcode::get_report, type, report_id);
    message.add_word(link.hdesc.wDataRegister);

    const size_t wanted = std::min(into.size(), link.bufsize - length_field_size);
    const MutableBytes answer = link.rawbuf.span().first(length_field_size + wanted);
    TRY_LOG(hidlink_xfer(*link.client, message.bytes(), answer), *link.client,
            "failed to get a report from device: %d\n", try_errno);

    const size_t length = *read_at<le16>(answer);
    if (length <= length_field_size)
        return 0;
    const Bytes report = answer.subspan(length_field_size, std::min(wanted, length - length_field_size));
    std::copy(report.begin(), report.end(), into.begin());

    if (report_id != 0 && !report.empty() && report[0] != report_id) {
        dev_err(*link.client, "device returned incorrect report (%d vs %d expected)\n", report[0], report_id);
        return Error::einval;
    }
    return report.size();
}

} // namespace vestrel::kernel::hidlink
