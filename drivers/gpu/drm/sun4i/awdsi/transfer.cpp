// Commands to the peripheral, which the sequencer sends one packet at a time.
#include <algorithm>

#include "drivers/gpu/drm/sun4i/awdsi/awdsi.h"
#include "drivers/gpu/drm/sun4i/awdsi/packet.h"
#include "platform/include/time.h"

namespace vestrel::kernel::sun4i {
namespace {

using sequencer::Program;

// Sends a DSI message and hands back the number of bytes moved, or an error. sun6i_dsi_transfer
// waits for the sequencer to go idle, or stops it, then picks a short write, a long write or a
// one-byte read by message type. Each of these loads the header, sets the packet length and
// launches a program through sun6i_dsi_start, which also launches the video programs. Reads and
// long writes wait for the end, while short writes return at once.
constexpr u32 header_size = 4;
constexpr u32 checksum_size = 2;
// The length field holds at most 255, meaning 256 bytes; less 4 of header and 2 of checksum, 250
// bytes of payload remain.
constexpr size_t max_long_payload = command::length.max() + 1 - header_size - checksum_size;
constexpr u8 error_report = 0x02;

/// A sequencer that does not finish in time is stopped.
Result<> sun6i_dsi_inst_wait_for_completion(regmap& regs)
{
    Result<u32> control = 0u;
    // A failed read also ends the poll, which then counts as a success, so the read's own error
    // has to be picked out of control at the end.
    const auto idle = [&] {
        control = regs.try_read(sequencer::control);
        return !control || !sequencer::running.from(*control);
    };
    const Result<> waited = poll_until(idle, {.sleep_us = 100, .timeout_us = 5000});
    if (!waited)
        regs.update(sequencer::control, sequencer::running(false));
    return waited ? control.error() : waited;
}

u32 short_header(const mipi_dsi_msg& message)
{
    const u8 first = message.tx.empty() ? 0 : message.tx[0];
    const u8 second = message.tx.size() == 2 ? message.tx[1] : 0;
    return packet_header(message.type, 0, second << 8 | first);
}

/// The next transfer does the waiting.
size_t write_short(regmap& regs, const mipi_dsi_msg& message)
{
    regs.write(command::header, short_header(message));
    regs.force_update(command::control, command::length(header_size - 1));
    sun6i_dsi_start(regs, Program::send_command);
    return message.tx.size();
}

Result<size_t> read_byte(regmap& regs, const mipi_dsi_msg& message)
{
    if (message.rx.size() != 1)
        return Error::einval;

    regs.write(command::header, short_header(message));
    regs.write(command::control, command::length(header_size - 1));
    sun6i_dsi_start(regs, Program::read_response);
    TRY(sun6i_dsi_inst_wait_for_completion(regs));

    if (regs.read_field(command::control, command::read_error))
        return Error::eio;
    // An error report from the peripheral arrives as an ordinary response, so the packet type in
    // the low byte is checked before the data byte is taken.
    const u32 response = regs.read(command::response);
    if (command::response_type.from(response) == error_report)
        return Error::eio;
    message.rx[0] = command::response_byte.from(response);
    return message.rx.size();
}

Result<size_t> write_long(regmap& regs, const mipi_dsi_msg& message)
{
    const size_t length = message.tx.size();
    if (length > max_long_payload)
        return Error::einval;
    regs.write(command::header, packet_header(message.type, 0, length));

    // Rounded up because the payload registers are written a word at a time. For 5 bytes, the 7
    // with the checksum become 8, so two words are written, while the length field gets 4 + 5 + 2
    // - 1 = 10 and keeps the padding out of the packet.
    const auto body = TRY(Array<u8>::allocate(align_up(length + checksum_size, sizeof(u32))));
    std::ranges::copy(message.tx, body.begin());
    write_at(body.span(), length, le16{packet_checksum(message.tx)});
    for (u32 offset = 0; offset < body.size(); offset += sizeof(u32))
        regs.write(command::payload + offset, *read_at<le32>(body.span(), offset));

    regs.write(command::control, command::length(header_size + length + checksum_size - 1));
    sun6i_dsi_start(regs, Program::send_command);
    TRY(sun6i_dsi_inst_wait_for_completion(regs));
    return length;
}

} // namespace

void sun6i_dsi_start(regmap& regs, Program program)
{
    regs.write(sequencer::program, std::to_underlying(program));
    // Clearing the bit first ensures the change from 0 to 1, even if the previous program still
    // has it set. The jumps have to be in place by then.
    regs.update(sequencer::control, sequencer::running(false));
    regs.update(sequencer::control, sequencer::running(true));
}

Result<size_t> sun6i_dsi_transfer(mipi_dsi_host& host, const mipi_dsi_msg& message)
{
    regmap& regs = *dsi_of(host).regs;

    // The video program never ends by itself, so running out of time here is routine.
    std::ignore = sun6i_dsi_inst_wait_for_completion(regs);
    regs.write(command::control, command::before_transfer);

    switch (message.type) {
    case MIPI_DSI_DCS_SHORT_WRITE:
    case MIPI_DSI_DCS_SHORT_WRITE_PARAM:
    case MIPI_DSI_GENERIC_SHORT_WRITE_2_PARAM:
        return write_short(regs, message);
    case MIPI_DSI_DCS_READ:
        return read_byte(regs, message);
    case MIPI_DSI_DCS_LONG_WRITE:
        return write_long(regs, message);
    default:
        return Error::einval;
    }
}

} // namespace vestrel::kernel::sun4i
