// The DDC bus of the second-generation HDMI transmitter, as an I2C adapter. The controller lies in the
// registers of its parent, the transmitter, and is polled. Each of its commands is a whole transaction
// with an offset, so a read takes its offset and its E-DDC segment from the one-byte writes before it.
#include <algorithm>
#include <tuple>

#include "drivers/gpu/drm/mediatek/mdedid2/registers.h"
#include "platform/include/i2c.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/regmap.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek {

namespace {

constexpr const char* driver_name = "mediatek-hdmi-ddc-v2";

constexpr u8 address_mask = 0x7f;
constexpr u8 segment_pointer_address = 0x30;
constexpr u8 edid_address = 0x50;
/// The addresses after the EDID's, up to this one, stand for its further segments.
constexpr u8 last_segment_address = 0x53;
constexpr u8 scdc_address = 0x54;
constexpr u32 segment_size = 256;
/// A read that begins here does not advance from one chunk to the next.
constexpr u8 stationary_offset = 0x43;

struct mdedid2_ctx {
    device* dev;
    regmap* regs;
    clk* clock;
    i2c_adapter adapter;
};

/// Where a read begins. A segment other than 0 is one of the EDID's.
struct ReadStart {
    u8 segment = 0;
    u8 offset = 0;
};

/// For the operations that take no operands. Writing one starts it, even if it is the same as the last.
void start_operation(mdedid2_ctx& ddc, DdcOperation operation)
{
    ddc.regs->force_update(ddc_command::reg, ddc_command::operation(operation));
}

void start_transaction(mdedid2_ctx& ddc, DdcOperation operation, u8 address, u8 offset, size_t count)
{
    ddc.regs->write(ddc_command::reg, ddc_command::operation(operation) | ddc_command::count(count) |
                                          ddc_command::offset(offset) | ddc_command::address(address));
}

Result<> mtk_ddc_check_and_rise_low_bus(mdedid2_ctx& ddc)
{
    const u32 state = TRY(ddc.regs->try_read(ddc_bus::reg));
    if (ddc_bus::held_low.from(state)) {
        start_operation(ddc, DdcOperation::release_bus);
        usleep_range(250, 300);
    }
    return ddc_bus::no_acknowledge.from(state) ? Error::eio : Error::none;
}

/// Aborts a transaction that does not end in time.
Result<> wait_until_idle(mdedid2_ctx& ddc, Polling polling, const char* complaint)
{
    Result<u32> status = 0U;
    const auto settled = [&] {
        status = ddc.regs->try_read(ddc_status::reg);
        return !status || !ddc_status::busy.from(*status);
    };
    const Result<> waited = poll_until(settled, polling);
    if (waited && status)
        return {};
    dev_err(*ddc.dev, "%s", complaint);
    start_operation(ddc, DdcOperation::abort);
    return waited ? status.error() : waited.error();
}

Result<> write_message(mdedid2_ctx& ddc, u8 address, Bytes bytes)
{
    ddc.regs->update(ddc_message::reg, ddc_message::begin(1));
    if (bytes.empty() || bytes.size() > 1 + ddc_data_port::fifo_size) {
        dev_err(*ddc.dev, "Invalid DDCM write request\n");
        return Error::einval;
    }
    std::ignore = mtk_ddc_check_and_rise_low_bus(ddc);
    ddc.regs->update(ddc_timing::reg, ddc_timing::setting(ddc_timing::shortest));

    const Bytes payload = bytes.subspan(1);
    for (const u8 byte : payload)
        ddc.regs->write(ddc_data_port::reg, ddc_data_port::queue | ddc_data_port::queued_byte(byte).value);
    start_transaction(ddc, DdcOperation::write, address, bytes[0], payload.size());

    usleep_range(1000, 1250);
    TRY(wait_until_idle(ddc, {.sleep_us = 500, .timeout_us = 1000}, "DDC I2C write timeout\n"));
    TRY_LOG(mtk_ddc_check_and_rise_low_bus(ddc), *ddc.dev, "Error during write operation: No ACK\n");
    return {};
}

Result<> empty_fifo(mdedid2_ctx& ddc, MutableBytes into)
{
    for (u8& byte : into) {
        ddc.regs->write(ddc_data_port::reg, ddc_data_port::fetch);
        byte = ddc_status::fetched_byte.from(TRY(ddc.regs->try_read(ddc_status::reg)));
        ddc.regs->write(ddc_data_port::reg, ddc_data_port::confirm);
        // The timing is no longer the one that was set, so the byte cannot be trusted.
        if (ddc.regs->read_field(ddc_timing::reg, ddc_timing::setting) < ddc_timing::shortest)
            return Error::einval;
    }
    return {};
}

/// Reads the bytes that lie `position` after the start.
Result<> read_chunk(mdedid2_ctx& ddc, u8 address, ReadStart start, size_t position, MutableBytes chunk)
{
    const auto [segment, offset] = start;
    if (segment) {
        ddc.regs->update(ddc_segment::reg, ddc_segment::number(segment));
        start_transaction(ddc, DdcOperation::segment_read, edid_address, offset + position, chunk.size());
    } else {
        const u8 chunk_offset = offset == stationary_offset ? offset : offset + position;
        start_transaction(ddc, DdcOperation::read, address, chunk_offset, chunk.size());
    }

    usleep_range(5000, 5500);
    TRY(wait_until_idle(ddc, {.sleep_us = 1000, .timeout_us = chunk.size() * 500 + 2500},
                        "Timeout waiting for DDC I2C\n"));
    TRY_LOG(mtk_ddc_check_and_rise_low_bus(ddc), *ddc.dev, "Error during read operation: No ACK\n");
    return empty_fifo(ddc, chunk);
}

/// Stops at the end of the segment, whatever the size of the buffer.
Result<> read_message(mdedid2_ctx& ddc, u8 address, ReadStart start, MutableBytes buffer)
{
    if (buffer.empty()) {
        dev_err(*ddc.dev, "Invalid DDCM read request\n");
        return Error::einval;
    }
    const u32 count = std::min<u32>(buffer.size(), segment_size - start.offset);

    ddc.regs->update(ddc_message::reg, ddc_message::begin(1));
    std::ignore = mtk_ddc_check_and_rise_low_bus(ddc);
    start_operation(ddc, DdcOperation::read_setup);
    ddc.regs->update(ddc_timing::reg,
                     ddc_timing::setting(address < edid_address ? ddc_timing::shortest : ddc_timing::edid));

    for (u32 position = 0; position < count; position += ddc_data_port::fifo_size) {
        const u32 size = std::min(count - position, ddc_data_port::fifo_size);
        TRY(read_chunk(ddc, address, start, position, buffer.subspan(position, size)));
    }
    if (count == segment_size)
        dev_warn(*ddc.dev, "Invalid read data count %u\n", count);
    return {};
}

/// A sink forgets its segment pointer at the STOP that ends the write of it, and a plain read would then
/// pass off the first segment, checksums and all, as a later one.
u8 segment_to_read(u8 address, u8 segment_pointer)
{
    if (address == edid_address)
        return segment_pointer;
    return address > edid_address && address <= last_segment_address ? address - edid_address : 0;
}

Result<size_t> mdedid2_xfer(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    auto& ddc = *static_cast<mdedid2_ctx*>(adapter.algo_data);
    u8 segment_pointer = 0;
    u8 read_offset = 0;
    for (const i2c_msg& message : messages) {
        if (!message.buf) {
            dev_err(*ddc.dev, "No message buffer\n");
            return Error::einval;
        }
        const u8 address = message.addr & address_mask;
        const MutableBytes bytes{message.buf, message.len};
        if (message.flags & I2C_M_RD) {
            TRY(read_message(ddc, address, {segment_to_read(address, segment_pointer), read_offset}, bytes));
            continue;
        }
        TRY(write_message(ddc, address, bytes));
        if (bytes.size() == 1 && (address == edid_address || address == scdc_address))
            read_offset = bytes[0];
        else if (bytes.size() == 1 && address == segment_pointer_address)
            segment_pointer = bytes[0];
    }
    return messages.size();
}

u32 mdedid2_func(i2c_adapter&)
{
    return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

constexpr i2c_algorithm mdedid2_algorithm{.xfer = mdedid2_xfer, .functionality = mdedid2_func};

Result<regmap*> regmap_of_parent(const device& dev)
{
    if (!dev.parent || !dev.parent->of_node)
        return Error::einval;
    return device_node_to_regmap(dev.parent->of_node);
}

Result<> devm_add_adapter(device& dev, i2c_adapter& adapter)
{
    TRY(i2c_add_adapter(adapter));
    return devm_add_action_or_reset<i2c_del_adapter>(dev, adapter);
}

Result<> mdedid2_probe(platform_device& dev)
{
    mdedid2_ctx& ddc = *TRY(devm_new<mdedid2_ctx>(dev));
    ddc.dev = &dev;
    ddc.regs = TRY_PROBE(regmap_of_parent(dev), dev, "Cannot get regmap\n");
    ddc.clock = TRY_PROBE(devm_clk_get_enabled(dev, nullptr), dev, "Cannot get DDC clock\n");

    ddc.adapter.name = driver_name;
    ddc.adapter.algo = &mdedid2_algorithm;
    ddc.adapter.algo_data = &ddc;
    ddc.adapter.retries = 3;
    ddc.adapter.dev.parent = &dev;
    ddc.adapter.dev.of_node = dev.of_node;

    TRY_PROBE(devm_pm_runtime_enable(dev), dev, "Cannot enable Runtime PM\n");
    std::ignore = pm_runtime_get_sync(dev);
    TRY(devm_add_action_or_reset<pm_runtime_put_sync>(dev, dev));

    TRY_PROBE(devm_add_adapter(dev, ddc.adapter), dev, "Cannot add DDC I2C adapter\n");
    dev.driver_data = &ddc;
    return {};
}

constexpr of_device_id mdedid2_match[] = {{"mediatek,mt8195-hdmi-ddc"}};

constexpr platform_driver mdedid2_driver{
    .driver = {.name = driver_name, .of_match_table = mdedid2_match},
    .probe = mdedid2_probe,
};

} // namespace

MODULE(.description = "MediaTek HDMI DDC adapter, second generation",
       .init = platform_driver_init<mdedid2_driver>, .exit = platform_driver_exit<mdedid2_driver>,
       .of_aliases = mdedid2_match);

} // namespace vestrel::kernel::mediatek
