// Everything that a HID-over-I2C device can say. An input is its HID descriptor, a piece with its answer
// to every GET_REPORT, a piece made of its input reports, and as the rest its report descriptor.
//
// So that the report descriptor can grow and shrink by a single mutation, the input does not state its
// length, only how far the HID descriptor is wrong about that.
#include "platform/host/files/file.h"
#include "platform/host/files/uaccess.h"
#include "platform/include/hid.h"
#include "platform/include/i2c.h"
#include "sim/board.h"
#include "sim/hardware/input/touchpad.h"
#include "tests/fuzz/module_fuzzer.h"

namespace vestrel::fuzz {
namespace {

using namespace kernel;
using namespace std::chrono_literals;

/// Talks to the targets in bytes, which is far quicker than through the edges of the wires.
Result<size_t> transfer_bytes(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    auto& bus = *static_cast<sim::I2cBus*>(adapter.algo_data);
    bool acknowledged = true;
    for (const i2c_msg& message : messages) {
        const bool reading = message.flags & I2C_M_RD;
        acknowledged &= bus.start(message.addr, reading);
        for (u8& byte : std::span{message.buf, message.len}) {
            if (reading)
                byte = bus.read();
            else
                acknowledged &= bus.write(byte);
        }
    }
    bus.stop();
    return acknowledged ? Result<size_t>{messages.size()} : Error::enxio;
}

constexpr i2c_algorithm bytewise{.xfer = transfer_bytes};

void use(sim::Touchpad& pad, Bytes reports)
{
    const auto file = host::File::open("event0", {.nonblocking = true});
    while (!reports.empty())
        pad.send(take_piece(reports));
    host::settle();

    host::UserBuffer buffer{4096};
    if (file)
        std::ignore = (*file)->read(buffer.pointer(), buffer.bytes().size());
    if (host::system_suspend())
        std::ignore = host::system_resume();
}

/// Feature reports of the vendor's, one of them the longest there can be, fill a descriptor to the limit.
std::vector<u8> lengthened(std::vector<u8> items)
{
    put(items, std::vector<u8>{0x06, 0x00, 0xff, 0x75, 0x08, 0x85, 0xff, 0x96, 0x00, 0x40, 0xb1, 0x02});
    for (u8 id = 0x20; HID_MAX_DESCRIPTOR_SIZE - items.size() >= 20; ++id) {
        put(items, std::vector<u8>{0xa4, 0x09, id, 0xa1, 0x02, 0x85, id, 0x19, 0x01, 0x29, id});
        put(items, std::vector<u8>{0x95, id, 0x26, 0xff, 0x00, 0xb1, 0x02, 0xc0, 0xb4});
    }
    return items;
}

std::vector<u8> input_for(const sim::Touchpad& pad, Bytes report_descriptor)
{
    std::vector<u8> reports;
    put_piece(reports, std::vector<u8>{15, 0, 1, 0x07, 10, 0, 20, 0, 0x0b, 30, 0, 40, 0, 2, 1});
    put_piece(reports, std::vector<u8>{0xff, 0xff, 1});

    auto descriptor = pad.descriptor;
    descriptor.report_descriptor_length = 0;
    std::vector<u8> input;
    put(input, bytes_of(descriptor));
    put_piece(input, pad.answers.at(2));
    put_piece(input, reports);
    put(input, report_descriptor);
    return input;
}

} // namespace

std::vector<std::vector<u8>> seeds()
{
    sim::Board board{"acpi-touchpad"};
    auto& pad = board.model<sim::Touchpad>("touchpad");

    std::vector<std::vector<u8>> inputs{input_for(pad, lengthened(pad.report_descriptor()))};
    // Also as the devices whose quirks bear on input, and on the reset that its acknowledgement ends.
    for (const auto [vendor, product] : {std::pair{0x1209, 1}, {0x048d, 0x837a}, {0x04f3, 1}, {0x044e, 1}}) {
        pad.descriptor.vendor = vendor;
        pad.descriptor.product = product;
        inputs.push_back(input_for(pad, pad.report_descriptor()));
    }
    return inputs;
}

void try_input(Bytes input)
{
    sim::Board board{"acpi-touchpad"};
    host::allow_log("");
    auto& pad = board.model<sim::Touchpad>("touchpad");
    pad.descriptor = take<decltype(pad.descriptor)>(input);
    const auto answer = take_piece(input);
    for (unsigned id = 0; id <= 0xff; ++id)
        pad.answers[id] = answer;
    const auto reports = take_piece(input);
    const u16 length_error = pad.descriptor.report_descriptor_length;
    pad.set_report_descriptor({input.begin(), input.end()});
    pad.descriptor.report_descriptor_length += length_error;

    for (const char* module : {"inputchr", "hidlink", "hidlink_acpi"})
        load_for_good(module);
    i2c_adapter adapter{
        .name = "bytewise", .algo = &bytewise, .algo_data = &board.model<sim::I2cBus>("wires")};
    adapter.dev.of_node = &host::node("wires");
    require(bool{i2c_add_adapter(adapter)}, "the adapter is added");
    use(pad, reports);
    i2c_del_adapter(adapter);
    require_no_problems(board.finish());
}

} // namespace vestrel::fuzz
