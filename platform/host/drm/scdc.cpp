// The Status and Control Data Channel of HDMI 2.0: registers of the sink, on its DDC bus.
#include "platform/include/drm/hdmi.h"
#include "platform/include/i2c.h"
#include "platform/include/time.h"

namespace vestrel::kernel {

namespace {

constexpr u16 scdc_address = 0x54;
constexpr u8 tmds_config = 0x20;
constexpr u8 scrambling_enable = 0x01;
constexpr u8 clock_ratio_one_in_40 = 0x02;

Result<> transfer_all(i2c_adapter& ddc, std::span<i2c_msg> messages)
{
    return TRY(i2c_transfer(ddc, messages)) == messages.size() ? Error::none : Error::eproto;
}

Result<> update_tmds_config(drm_connector& connector, u8 flag, bool on)
{
    if (!connector.ddc)
        return Error::enodev;
    u8 bytes[] = {tmds_config, 0};
    u8& config = bytes[1];

    i2c_msg read[] = {{scdc_address, 0, 1, bytes}, {scdc_address, I2C_M_RD, 1, &config}};
    TRY(transfer_all(*connector.ddc, read));
    config = on ? config | flag : config & ~flag;
    i2c_msg write[] = {{scdc_address, 0, sizeof(bytes), bytes}};
    return transfer_all(*connector.ddc, write);
}

} // namespace

Result<> drm_scdc_set_scrambling(drm_connector& connector, bool on)
{
    return update_tmds_config(connector, scrambling_enable, on);
}

Result<> drm_scdc_set_high_tmds_clock_ratio(drm_connector& connector, bool high)
{
    TRY(update_tmds_config(connector, clock_ratio_one_in_40, high));
    // The sink gets at least a millisecond before the clock comes back.
    usleep_range(1000, 2000);
    return {};
}

} // namespace vestrel::kernel
