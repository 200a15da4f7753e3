// The transmitter's DDC controller as an I2C adapter, and the one thing that the library writes over it.

#include "platform/outside/dw-hdmi/transmitter.h"

namespace vestrel::kernel {

using namespace transmitter;

namespace {

Result<> run_message(dw_hdmi& hdmi, const i2c_msg& message, bool last)
{
    constexpr u32 timeout_ms = 100;
    regmap& regs = *hdmi.regs;
    const bool reading = message.flags & I2C_M_RD;
    if (message.len > ddc::max_length)
        return Error::eopnotsupp;

    regs.write(ddc::address, message.addr);
    regs.write(ddc::length, message.len);
    if (!reading)
        hdmi.write_bytes(ddc::buffer, {message.buf, message.len});
    regs.write(ddc::command, ddc::read(reading) | ddc::stop(last));

    TRY(wait_event_timeout(
        hdmi.ddc_done, [&] { return !regs.read_field(ddc::command, ddc::busy); }, timeout_ms));
    if (regs.read_field(ddc::command, ddc::refused))
        return Error::enxio;
    for (u32 i = 0; reading && i < message.len; ++i)
        message.buf[i] = regs.read(ddc::buffer + i);
    return {};
}

Result<size_t> transfer(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    for (const i2c_msg& message : messages)
        TRY(run_message(*static_cast<dw_hdmi*>(adapter.algo_data), message, &message == &messages.back()));
    return messages.size();
}

} // namespace

constexpr i2c_algorithm transmitter::ddc_algorithm{
    .xfer = transfer,
    .functionality = [](i2c_adapter&) { return I2C_FUNC_I2C; },
};

void dw_hdmi_set_high_tmds_clock_ratio(dw_hdmi& hdmi, const drm_display_info& display)
{
    // HDMI 2.0's TMDS_Config has its two bits where the link register has them.
    constexpr u16 scdc_address = 0x54;
    constexpr u8 tmds_config = 0x20;

    const bool high = hdmi.tmds_rate > 340'000'000;
    const Bits config = link::scrambling(high) | link::high_clock_ratio(high);
    hdmi.regs->update(link::reg, config);
    if (!display.hdmi.scdc.supported)
        return;

    // Nothing can be undone here, but a sink that did not hear this shows no picture.
    u8 bytes[] = {tmds_config, static_cast<u8>(config.value)};
    i2c_msg message{.addr = scdc_address, .flags = 0, .len = sizeof bytes, .buf = bytes};
    if (const auto sent = i2c_transfer(hdmi.ddc_adapter, {&message, 1}); !sent)
        dev_err(*hdmi.owner, "The sink's TMDS configuration is not set: %d\n", errno_of(sent.error()));
}

} // namespace vestrel::kernel
