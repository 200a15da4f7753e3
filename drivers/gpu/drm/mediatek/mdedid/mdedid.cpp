// The DDC bus of the first-generation HDMI transmitter, as an I2C adapter. The controller is polled.
#include <algorithm>
#include <bit>

#include "drivers/gpu/drm/mediatek/mdedid/registers.h"
#include "platform/include/clk.h"
#include "platform/include/i2c.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek {

namespace {

constexpr const char* driver_name = "mediatek-hdmi-ddc";
constexpr u32 bus_clock_divider = 0x120;
// Each command gets up to 20 ms, with the busy bit looked at about every 4 us.
constexpr Polling command_polling{.sleep_us = 4, .timeout_us = 20'000};

struct mdedid_ctx {
    i2c_adapter adapter;
    // Keeps the clock running for as long as it is held; reset() gives it back.
    RunningClock clock;
    Mmio regs;
};

// Serves two ends: mdedid_xfer asks whether the bus is free before it begins, and
// ddcm_trigger_mode waits for a command to finish.
bool is_busy(const mdedid_ctx& ddc)
{
    return ddc.regs.read_field(control1::reg, control1::busy);
}

// The command is put in place first, and setting the busy bit in a second write starts it. The
// controller clears the bit when it is done; if that takes too long, the poll's error is returned.
Result<> ddcm_trigger_mode(mdedid_ctx& ddc, DdcmCommand command)
{
    ddc.regs.update(control1::reg, control1::command(command));
    ddc.regs.update(control1::reg, control1::busy(1));
    return poll_until([&] { return !is_busy(ddc); }, command_polling);
}

/// Moves `count` bytes between the data registers and the bus, and gives their acknowledge bits.
Result<u32> move_bytes(mdedid_ctx& ddc, DdcmCommand command, u32 count)
{
    // The field takes the index of the last byte, so `count` must be at least 1: 2 bytes are
    // written as 1, and 0 would wrap. The callers never pass 0.
    ddc.regs.update(control1::reg, control1::last_byte_index(count - 1));
    TRY(ddcm_trigger_mode(ddc, command));
    return ddc.regs.read_field(control1::reg, control1::acknowledged);
}

Result<> mdedid_write_msg(mdedid_ctx& ddc, const i2c_msg& message)
{
    TRY(ddcm_trigger_mode(ddc, DdcmCommand::start));
    // The seven-bit address moves up by one and leaves the lowest bit 0 for a write: 0x50 goes out
    // as 0xa0.
    ddc.regs.update(data::reg, data::first(message.addr << 1));
    ddc.regs.update(data::reg, data::second(message.len ? message.buf[0] : 0));
    const u32 acknowledged = TRY(move_bytes(ddc, DdcmCommand::write, 2));
    dev_dbg(ddc.adapter.dev, "ack = %d\n", acknowledged);
    // Bit 0 answers for the address and bit 1 for the data byte, so 0b01 means that the device is
    // there but did not take the byte.
    if (acknowledged != 0b11) {
        dev_err(ddc.adapter.dev, "i2c ack err!\n");
        return Error::eio;
    }
    return {};
}

Result<> read_chunk(mdedid_ctx& ddc, MutableBytes chunk, DdcmCommand command)
{
    const u32 size = chunk.size();
    const u32 acknowledged = TRY(move_bytes(ddc, command, size));
    // In a read the host acknowledges, and it leaves the last byte of the message without one to
    // tell the device to stop. Three bytes must therefore show 0b111 in the middle of a message
    // but 0b011 at its end.
    const int expected = command == DdcmCommand::read_last ? size - 1 : size;
    if (std::countr_one(acknowledged) != expected) {
        dev_err(ddc.adapter.dev, "Address NACK! ACK(0x%x)\n", acknowledged);
        return Error::eio;
    }
    // The data registers hold four bytes each, the first one lowest. Byte 5 comes from the
    // register at offset 4, shifted down by 8.
    for (u32 i = 0; i < size; ++i)
        chunk[i] = ddc.regs.read(data::reg + align_down(i, 4)) >> (i % 4 * 8);
    return {};
}

Result<> mdedid_read_msg(mdedid_ctx& ddc, const i2c_msg& message)
{
    TRY(ddcm_trigger_mode(ddc, DdcmCommand::start));
    // The lowest bit is 1 for a read, so address 0x50 goes out as 0xa1. It is sent alone, and
    // without an answer no data is asked for.
    ddc.regs.update(data::reg, data::first(message.addr << 1 | 1));
    const u32 acknowledged = TRY(move_bytes(ddc, DdcmCommand::write, 1));
    dev_dbg(ddc.adapter.dev, "ack = 0x%x\n", acknowledged);
    if (acknowledged != 0b1) {
        dev_err(ddc.adapter.dev, "i2c ack err!\n");
        return Error::enxio;
    }

    MutableBytes unread{message.buf, message.len};
    // Strictly greater, so that a full final chunk is left for read_last. A message of exactly two
    // capacities takes one read and then one read_last.
    for (; unread.size() > data::capacity; unread = unread.subspan(data::capacity))
        TRY(read_chunk(ddc, unread.first(data::capacity), DdcmCommand::read));
    // An empty message ends after its address; move_bytes could not take a count of 0.
    return unread.empty() ? Result<>{} : read_chunk(ddc, unread, DdcmCommand::read_last);
}

// Each message begins with its own start and there is no stop in between, so the write of an EDID
// offset and the read that follows stay one transfer. The first failure ends the loop.
Result<> send_messages(mdedid_ctx& ddc, std::span<const i2c_msg> messages)
{
    for (const i2c_msg& message : messages) {
        dev_dbg(ddc.adapter.dev, "i2c msg, adr:0x%x, flags:%d, len :0x%x\n", message.addr, message.flags,
                message.len);
        TRY(message.flags & I2C_M_RD ? mdedid_read_msg(ddc, message) : mdedid_write_msg(ddc, message));
    }
    return {};
}

/// A write carries one byte, which is all that reading an EDID takes.
bool is_long_write(const i2c_msg& message)
{
    return !(message.flags & I2C_M_RD) && message.len > 1;
}

Result<size_t> mdedid_xfer(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    auto* ddc = static_cast<mdedid_ctx*>(adapter.algo_data);
    // All messages are looked at before the controller is touched, so one long write refuses the
    // transfer as a whole.
    if (!ddc || std::ranges::any_of(messages, is_long_write)) {
        dev_err(adapter.dev, "invalid arguments\n");
        return Error::einval;
    }

    // Each step is a register write of its own, in the order of the table.
    for (const Bits step : control0::begin_transfer)
        ddc->regs.update(control0::reg, step);
    // No start has been sent yet, so this return owes the bus no stop.
    if (is_busy(*ddc)) {
        dev_err(adapter.dev, "ddc line is busy!\n");
        return Error::ebusy;
    }
    ddc->regs.update(control0::reg, control0::clock_divider(bus_clock_divider));

    const Result<> sent = send_messages(*ddc, messages);
    // The stop is sent even after a failed message, or the bus would stay taken. Its own error is
    // reported only if the messages went through; otherwise theirs is.
    const Result<> stopped = ddcm_trigger_mode(*ddc, DdcmCommand::stop);
    TRY_LOG(sent ? stopped : sent, adapter.dev, "ddc failed!\n");
    return messages.size();
}

u32 mdedid_func(i2c_adapter&)
{
    // The I2C core builds SMBus calls from plain messages, which then arrive in mdedid_xfer and
    // meet the same limit on writes.
    return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

constexpr i2c_algorithm mdedid_algorithm{.xfer = mdedid_xfer, .functionality = mdedid_func};

Result<> mdedid_probe(platform_device& dev)
{
    mdedid_ctx& ddc = *TRY(devm_new<mdedid_ctx>(dev));
    clk* clock = TRY_PROBE(devm_clk_get(dev, "ddc-i2c"), dev, "get ddc_clk failed\n");
    ddc.regs = TRY(devm_platform_ioremap_resource(dev, 0));
    ddc.clock = TRY_PROBE(clk_prepare_enable(clock), dev, "enable ddc clk failed!\n");

    ddc.adapter.name = driver_name;
    ddc.adapter.algo = &mdedid_algorithm;
    ddc.adapter.algo_data = &ddc;
    ddc.adapter.retries = 3;
    ddc.adapter.dev.parent = &dev;
    ddc.adapter.dev.of_node = dev.of_node;
    // From this call on the core may start transfers, so the registers, the clock and algo_data
    // have to be in place before it.
    if (const auto added = i2c_add_adapter(ddc.adapter); !added) {
        ddc.clock.reset();
        return dev_err_probe(dev, added.error(), "failed to add bus to i2c core\n");
    }
    dev.driver_data = &ddc;

    const resource window = *platform_get_resource(dev, 0);
    dev_dbg(dev, "ddc->adap: %p\n", &ddc.adapter);
    dev_dbg(dev, "ddc->clk: %p\n", clock);
    dev_dbg(dev, "physical adr: %pa, end: %pa\n", &window.start, &window.end);
    return {};
}

void mdedid_remove(platform_device& dev)
{
    mdedid_ctx& ddc = *dev_get_drvdata<mdedid_ctx>(dev);
    // The adapter goes first, so that no transfer can reach the controller once its clock is off.
    i2c_del_adapter(ddc.adapter);
    ddc.clock.reset();
}

constexpr of_device_id mdedid_match[] = {{"mediatek,mt8173-hdmi-ddc"}};

constexpr platform_driver mdedid_driver{
    .driver = {.name = driver_name, .of_match_table = mdedid_match},
    .probe = mdedid_probe,
    .remove = mdedid_remove,
};

} // namespace

MODULE(.description = "MediaTek HDMI DDC adapter", .init = platform_driver_init<mdedid_driver>,
       .exit = platform_driver_exit<mdedid_driver>, .of_aliases = mdedid_match);

} // namespace vestrel::kernel::mediatek
