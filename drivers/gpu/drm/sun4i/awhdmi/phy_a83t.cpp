// The PHY of the A83T, which is tuned over the transmitter's own I2C link to it.
#include <array>

#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awhdmi/phy.h"
#include "drivers/gpu/drm/sun4i/awhdmi/registers.h"

namespace vestrel::kernel::sun4i {
namespace {

// Powers the A83T's PHY up and down for the transmitter library, which calls in through
// sun8i_a83t_hdmi_phy_ops. sun8i_hdmi_phy_init_a83t() has to run first, since it unlocks the
// registers and gives the PHY the I2C address at which later mode sets reach it. A mode set goes
// through power-down and reset, writes one row of tuning values over I2C, and turns the
// transmitter power on last.
constexpr u8 phy_i2c_address = 0x69;

// Paired by position with Tuning::values: 0x06 takes values[0] and 0x09 takes values[5], so the
// two must be reordered together.
constexpr std::array<u8, 6> tuned_registers{0x06, 0x15, 0x10, 0x19, 0x0e, 0x09};
constexpr u8 cleared_registers[] = {0x1e, 0x13, 0x17};

struct Tuning {
    u64 up_to_hz;
    std::array<u16, tuned_registers.size()> values;
};

constexpr Tuning tunings[] = {
    {27'000'000, {0x01e0, 0x0000, 0x08da, 0x0007, 0x0318, 0x8009}},
    {74'250'000, {0x0540, 0x0005, 0x0000, 0x0007, 0x02b5, 0x8009}},
    {148'500'000, {0x04a0, 0x000a, 0x0000, 0x0002, 0x0021, 0x8029}},
    {any_rate, {0x0000, 0x000f, 0x0000, 0x0002, 0x0000, 0x802b}},
};

void power_down(dw_hdmi& hdmi)
{
    dw_hdmi_phy_gen2_txpwron(hdmi, false);
    dw_hdmi_phy_gen2_pddq(hdmi, true);
}

Result<> sun8i_a83t_hdmi_phy_config(dw_hdmi& hdmi, void* data, const drm_display_info&,
                                    const drm_display_mode& mode)
{
    auto& phy = *static_cast<sun8i_hdmi_phy*>(data);

    sun8i_hdmi_phy_set_polarity(phy, mode);
    phy.regs->update(phy_power::reg, phy_power::enable(true));

    // The PHY may still be running the previous mode, so it is powered down before the reset and
    // the new values.
    power_down(hdmi);
    dw_hdmi_phy_gen2_reset(hdmi);
    dw_hdmi_phy_gen2_pddq(hdmi, false);
    dw_hdmi_phy_i2c_set_addr(hdmi, phy_i2c_address);

    // A mode of 65,000 kHz is 65,000,000 Hz: above the first row's 27,000,000 but within
    // 74,250,000, so the second row applies.
    const Tuning& tuning = row_for_rate(tunings, hz_from_khz(mode.crtc_clock));
    for (size_t i = 0; i < tuned_registers.size(); ++i)
        dw_hdmi_phy_i2c_write(hdmi, tuning.values[i], tuned_registers[i]);
    for (const u8 reg : cleared_registers)
        dw_hdmi_phy_i2c_write(hdmi, 0, reg);

    dw_hdmi_phy_gen2_txpwron(hdmi, true);
    return {};
}

void sun8i_a83t_hdmi_phy_disable(dw_hdmi& hdmi, void* data)
{
    power_down(hdmi);
    static_cast<sun8i_hdmi_phy*>(data)->regs->update(phy_power::reg, phy_power::enable(false));
}

} // namespace

constexpr dw_hdmi_phy_ops sun8i_a83t_hdmi_phy_ops{
    .init = sun8i_a83t_hdmi_phy_config,
    .disable = sun8i_a83t_hdmi_phy_disable,
    .read_hpd = dw_hdmi_phy_read_hpd,
    .update_hpd = dw_hdmi_phy_update_hpd,
    .setup_hpd = dw_hdmi_phy_setup_hpd,
};

void sun8i_hdmi_phy_init_a83t(sun8i_hdmi_phy& phy)
{
    phy.regs->write(phy_unlock);
    phy.regs->update(phy_control::reg, phy_control::enable(true));
    phy.regs->update(phy_control::reg, phy_control::i2c_address(phy_i2c_address));
}

} // namespace vestrel::kernel::sun4i
