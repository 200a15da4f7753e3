// The touchpad's side of the HID over I2C protocol.
#include "sim/hardware/input/touchpad.h"

#include <algorithm>

#include "base/math.h"

namespace vestrel::sim {
namespace {

using Message = Touchpad::Message;

constexpr u16 hid_descriptor_register = 0x20;
constexpr Duration reset_time = 5ms;

enum Opcode : u8 { reset = 1, get_report = 2, set_report = 3, set_power = 8 };
constexpr u8 power_state_sleep = 1;
/// In the low nibble of a command's first byte: the report id follows the opcode.
constexpr u8 extended_report_id = 0x0f;

constexpr u8 touch_report = 1;
constexpr u8 capability_report = 2;
constexpr u8 input_mode_report = 3;
constexpr u8 touchpad_mode = 3;
constexpr size_t fingers_per_report = 2;
constexpr u8 max_fingers = 3;

void append(Message& message, std::initializer_list<u8> bytes)
{
    message.insert(message.end(), bytes);
}

Message own_report_descriptor()
{
    // Digitizer, Touch Pad, input report 1.
    Message items{0x05, 0x0d, 0x09, 0x05, 0xa1, 0x01, 0x85, touch_report, 0x15, 0x00};
    for (size_t finger = 0; finger < fingers_per_report; ++finger) {
        // Finger: Tip Switch and Confidence, 6 bits of Contact Identifier, X up to 3000 and Y up to 2000.
        append(items, {0x09, 0x22, 0xa1, 0x02});
        append(items, {0x09, 0x42, 0x09, 0x47, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02});
        append(items, {0x09, 0x51, 0x25, 0x3f, 0x75, 0x06, 0x95, 0x01, 0x81, 0x02});
        append(items, {0x05, 0x01, 0x75, 0x10, 0x09, 0x30, 0x26, 0xb8, 0x0b, 0x81, 0x02});
        append(items, {0x09, 0x31, 0x26, 0xd0, 0x07, 0x81, 0x02, 0x05, 0x0d, 0xc0});
    }
    // A byte of Contact Count; button 1 and 7 bits of padding.
    append(items, {0x09, 0x54, 0x25, 0x7f, 0x75, 0x08, 0x81, 0x02});
    append(items, {0x05, 0x09, 0x09, 0x01, 0x25, 0x01, 0x75, 0x01, 0x81, 0x02, 0x75, 0x07, 0x81, 0x03});
    // Features: a byte of Contact Count Maximum, one of Input Mode, and as report 20, 125 of the vendor's.
    append(items, {0x05, 0x0d, 0x25, 0x0a, 0x75, 0x08});
    append(items, {0x85, capability_report, 0x09, 0x55, 0xb1, 0x02});
    append(items, {0x85, input_mode_report, 0x09, 0x52, 0xb1, 0x02});
    append(items, {0x85, 20, 0x06, 0x00, 0xff, 0x09, 0x01, 0x26, 0xff, 0x00, 0x95, 125, 0xb1, 0x02, 0xc0});
    return items;
}

std::optional<u16> register_of(const Message& written)
{
    return read_at<u16>(written);
}

struct Command {
    u8 opcode;
    /// A report id or a power state.
    u8 operand;
};

// Skips the two bytes of the register. After them, 23 02 asks for report 3, while 2f 02 14 takes
// its id, 20, from the extra byte. Padding the copy to five bytes lets a short write be read as
// zeros.
Command command_in(Message written)
{
    written.resize(5);
    const u8 low_nibble = written[2] & 0x0f;
    return {.opcode = written[3], .operand = low_nibble == extended_report_id ? written[4] : low_nibble};
}

const ModelFor<Touchpad> touchpad_model{"vestrel,hid-touchpad"};

} // namespace

Touchpad::Touchpad(device_node& node)
    : supply_(*linked_model<Switch>(node, "vdd-supply")), interrupt_(node),
      reset_timer_([this] { send({0, 0}); })
{
    set_report_descriptor(own_report_descriptor());
    // The first two bytes are the length, low byte first, and count themselves: 4 in all with the
    // report id and the value.
    answers[capability_report] = {4, 0, capability_report, max_fingers};
    supply_.watch([this](bool) { forget_everything(); });
    model_of<I2cBus>(*node.parent).attach(static_cast<u16>(node.cells("reg").at(0)), *this);
}

void Touchpad::set_report_descriptor(Message items)
{
    // The length has to be taken before the move empties the list.
    descriptor.report_descriptor_length = static_cast<u16>(items.size());
    report_descriptor_ = std::move(items);
}

// Runs on a reset and on either change of the supply. The input mode falls back to 0, so touches
// give no reports until the host sets the touchpad mode again. Descriptors and prepared answers
// stay.
void Touchpad::forget_everything()
{
    reset_timer_.cancel();
    asleep_ = false;
    input_mode_ = 0;
    input_.clear();
    interrupt_.set(false);
}

void Touchpad::send(Message message)
{
    if (!supply_.on())
        return;
    input_.push_back(std::move(message));
    // The line stays raised while messages are queued; i2c_stop() lowers it after the last one has
    // been read.
    interrupt_.set(true);
}

void Touchpad::touch(const std::vector<Finger>& fingers, bool button)
{
    if (asleep_ || input_mode_ != touchpad_mode)
        return;
    // Three fingers need two reports. No fingers still need one, which tells the host that all
    // have lifted.
    const size_t reports = std::max<size_t>(div_round_up(fingers.size(), fingers_per_report), 1);
    for (size_t number = 0; number < reports; ++number) {
        // The 15 bytes are two of length, the report id, two fingers of five bytes each, the
        // contact count and the button.
        Message report{15, 0, touch_report};
        for (size_t index = number * fingers_per_report; index < (number + 1) * fingers_per_report; ++index) {
            const bool down = index < fingers.size();
            const Finger finger = down ? fingers[index] : Finger{};
            // The tip is bit 0, the confidence bit 1 and the id starts at bit 2: a confident touch
            // with id 1 gives 0x07.
            report.push_back(static_cast<u8>(down | finger.confident << 1 | finger.id << 2));
            for (const u16 position : {finger.x, finger.y})
                append(report, {static_cast<u8>(position), static_cast<u8>(position >> 8)});
        }
        // Only the first report of a frame carries the number of fingers; a count of 0 marks the
        // others as its continuation.
        append(report, {static_cast<u8>(number == 0 ? fingers.size() : 0), button});
        send(report);
    }
}

Message Touchpad::reply_to(const Message& written) const
{
    // A read with no register before it fetches the oldest input. The message stays queued here
    // and is removed at the STOP.
    if (written.empty())
        return input_.empty() ? Message{} : input_.front();
    if (register_of(written) == hid_descriptor_register)
        return {bytes_of(descriptor).begin(), bytes_of(descriptor).end()};
    if (register_of(written) == descriptor.report_descriptor_register)
        return report_descriptor_;

    const auto [opcode, report_id] = command_in(written);
    if (register_of(written) == descriptor.command_register && opcode == get_report &&
        answers.contains(report_id))
        return answers.at(report_id);
    return {};
}

void Touchpad::carry_out(const Message& written)
{
    if (register_of(written) != descriptor.command_register)
        return;
    const auto [opcode, operand] = command_in(written);
    if (opcode == set_power) {
        asleep_ = operand == power_state_sleep;
    } else if (opcode == set_report && operand == input_mode_report) {
        // The new mode is the last byte of the write, behind the command and whatever else
        // precedes the value.
        input_mode_ = written.back();
    } else if (opcode == reset) {
        forget_everything();
        // Has to follow forget_everything(), which cancels this timer.
        if (acknowledges_reset)
            reset_timer_.start(reset_time);
    }
}

bool Touchpad::i2c_start(u16, bool read)
{
    if (!supply_.on()) {
        transaction_ = {.began = Moment::now(), .text = "NAK", .refused = true};
        return false;
    }
    // A START after written bytes is a repeated one and continues the same transaction, so that
    // the read can be answered from the register just written.
    if (transaction_.refused || transaction_.written.empty())
        transaction_ = {.began = Moment::now(), .text = read ? "" : "W"};
    if (read) {
        transaction_.reading = true;
        // Fixed at the START, so input that arrives during the read does not alter the bytes being
        // sent.
        transaction_.reply = reply_to(transaction_.written);
    }
    return true;
}

bool Touchpad::i2c_write(u8 byte)
{
    transaction_.written.push_back(byte);
    transaction_.text += host::format(" %02x", byte);
    // The key is the text so far: "W 20 00" refuses the second byte of such a write, as many times
    // as its count says. Later bytes of that transaction are refused as well.
    if (const auto refusal = refusals_.find(transaction_.text);
        refusal != refusals_.end() && refusal->second > 0) {
        --refusal->second;
        transaction_.refused = true;
        transaction_.text += " NAK";
    }
    return !transaction_.refused;
}

u8 Touchpad::i2c_read()
{
    const size_t index = transaction_.bytes_read++;
    // Past the end of the reply the host reads zeros, and the count of bytes read still grows.
    return index < transaction_.reply.size() ? transaction_.reply[index] : 0;
}

void Touchpad::i2c_stop()
{
    Transaction done = std::exchange(transaction_, {});
    // Writing 20 00 and then reading 30 bytes is recorded as "W 20 00 + R 30", and a plain read of
    // 15 as "R 15".
    if (done.reading)
        done.text += host::format("%sR %zu", done.written.empty() ? "" : " + ", done.bytes_read);
    // A STOP reaches every target on the bus, also those that were not addressed and have nothing
    // to record.
    if (done.text.empty())
        return;
    events().push_back({done.began, done.text});

    // The comparison makes sure that the message sent is still the oldest. If the queue was empty
    // at the START, or was cleared during the read, nothing is removed.
    if (done.reading && done.written.empty() && !input_.empty() && done.reply == input_.front()) {
        input_.pop_front();
        interrupt_.set(!input_.empty());
    } else if (!done.reading && !done.refused) {
        // Commands take effect only at the STOP, once the write is complete. A refused write, or
        // one followed by a read, changes no state.
        carry_out(done.written);
    }
}

} // namespace vestrel::sim
