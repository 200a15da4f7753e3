// Any run of ioctls, writes and reads on an event node, from a 64-bit and a 32-bit caller. Each call is a
// record and a piece, which is the whole of the buffer that its pointer leads to.
#include "platform/host/files/file.h"
#include "platform/host/files/uaccess.h"
#include "platform/host/machine.h"
#include "tests/drivers/input-events/full_device.h"
#include "tests/fuzz/module_fuzzer.h"

namespace vestrel::fuzz {
namespace {

using namespace kernel;

enum class Kind : u8 { ioctl_with_pointer, ioctl_with_number, write, read, count };

struct Call {
    /// An ioctl's number, or a count of bytes.
    u32 number;
    Kind kind;
    u8 caller;
    i16 argument;
};

/// Made before any other buffer, it has the same address on every machine, which a mask can name.
constexpr size_t codes_size = 128;

void make_call(host::File& file, size_t event_size, const Call& call, host::UserBuffer& buffer)
{
    const auto kind = static_cast<Kind>(std::to_underlying(call.kind) % std::to_underlying(Kind::count));
    if (kind == Kind::ioctl_with_pointer || kind == Kind::ioctl_with_number) {
        const auto length = file.ioctl(
            call.number, kind == Kind::ioctl_with_pointer ? buffer.pointer().address : call.argument);
        return require(length.value_or(0) <= (call.number >> 16 & 0x3fff), "an ioctl keeps to its size");
    }

    const auto moved = kind == Kind::write ? file.write(buffer.pointer(), call.number)
                                           : file.read(buffer.pointer(), call.number);
    require(moved.value_or(0) % event_size == 0, "only whole events are moved");
    require(moved.value_or(0) <= std::min<size_t>(call.number, buffer.bytes().size()),
            "no more than there is room for");
}

} // namespace

std::vector<std::vector<u8>> seeds()
{
    const host::Machine machine;
    const host::UserBuffer codes{codes_size};
    const input_event press[] = {{0, 0, EV_KEY, test::key_a, 1}, {0, 0, EV_ABS, ABS_MT_POSITION_X, 9}, {}};
    const input_mask mask{EV_KEY, 96, codes.pointer().address};
    const input_keymap_entry entry{.flags = INPUT_KEYMAP_BY_INDEX, .len = 4, .keycode = 5};
    const ff_effect effect{.type = test::rumble, .id = -1};
    const u32 scancode_and_key[] = {0x70004, 7};
    const u32 axis_and_room[32] = {ABS_MT_POSITION_X};
    const u32 monotonic = 1;

    const std::pair<u32, Bytes> ioctls[] = {
        {0x80044501, bytes_of(axis_and_room)},
        {0x80084502, bytes_of(axis_and_room)},
        {0x80084503, bytes_of(axis_and_room)},
        {0x40084503, bytes_of(axis_and_room)},
        {0x80084504, bytes_of(scancode_and_key)},
        {0x40084504, bytes_of(scancode_and_key)},
        {0x80284504, bytes_of(entry)},
        {0x40284504, bytes_of(entry)},
        {0x40304580, bytes_of(effect)},
        {0x40044581, {}},
        {0x80044584, bytes_of(axis_and_room)},
        {0x40044590, {}},
        {0x40044591, {}},
        {0x80104592, bytes_of(mask)},
        {0x40104593, bytes_of(mask)},
        {0x400445a0, bytes_of(monotonic)},
        {0x80804506, bytes_of(axis_and_room)},
        {0x8080450a, bytes_of(axis_and_room)},
        {0x80804518, bytes_of(axis_and_room)},
        {0x80804521, bytes_of(axis_and_room)},
        {0x80184540, bytes_of(axis_and_room)},
        {0x401845c0, bytes_of(axis_and_room)},
    };

    std::vector<std::vector<u8>> inputs;
    for (const auto& [command, argument] : ioctls) {
        auto& input = inputs.emplace_back();
        const auto add = [&](Kind kind, u32 number, Bytes buffer) {
            put(input, bytes_of(Call{.number = number, .kind = kind}));
            put_piece(input, buffer);
        };
        add(Kind::write, sizeof(press), bytes_of(press));
        add(argument.empty() ? Kind::ioctl_with_number : Kind::ioctl_with_pointer, command, argument);
        add(Kind::read, sizeof(press), bytes_of(press));
    }
    return inputs;
}

void try_input(Bytes input)
{
    host::Machine machine;
    load_for_good("inputchr");
    {
        const host::UserBuffer codes{codes_size, 0x55};
        const auto dev = *host::input_allocate_device();
        test::furnish(*dev);
        require(bool{host::input_register_device(*dev)}, "the device registers");
        const auto native = *host::File::open("event0", {.nonblocking = true});
        const auto compat = *host::File::open("event0", {.nonblocking = true, .compat = true});

        while (!input.empty()) {
            const auto call = take<Call>(input);
            host::UserBuffer buffer{take_piece(input)};
            make_call(call.caller % 2 ? *compat : *native, call.caller % 2 ? 16 : 24, call, buffer);
        }
    }
    require_no_problems(machine.finish());
}

} // namespace vestrel::fuzz
