// The transmitter's lines to its PHY, and the PHY that comes with it.
#include "platform/outside/dw-hdmi/transmitter.h"

namespace vestrel::kernel {

using namespace transmitter;

namespace {

// Brings the transmitter's own PHY up and down, and gives other PHY drivers the same register
// helpers to build on. Starting looks up three table rows by TMDS rate, powers the PHY down,
// programs it over its internal I2C link and powers it up again. The helpers mostly update single
// bits of shared registers and leave the neighbouring bits alone.
constexpr u8 own_phy_address = 0x69;
enum OwnPhyRegister : u8 { pll_cpce = 1, pll_gmp, current, symbol_control, termination, voltage_level };

// Takes the first row whose clock is not below the wanted one, so rows have to ascend and end with
// dw_hdmi_table_end. With rows for 100 and 200 MHz, 150 MHz gets the second, and 250 MHz reaches
// the end and gives einval.
template <class Row>
Result<const Row*> find_row(const Row* row, u64 pixel_clock)
{
    while (row->pixel_clock < pixel_clock)
        ++row;
    if (row->pixel_clock == dw_hdmi_table_end)
        return Error::einval;
    return row;
}

void own_phy_disable(dw_hdmi& hdmi, void*)
{
    dw_hdmi_phy_gen2_txpwron(hdmi, false);
    dw_hdmi_phy_gen2_pddq(hdmi, true);
}

/// The link always runs at 8 bits per colour, which is the first column of the tables.
Result<> own_phy_init(dw_hdmi& hdmi, void* data, const drm_display_info& display, const drm_display_mode&)
{
    // All three lookups come before the first register write, so a rate that the tables do not
    // cover leaves the PHY as it was.
    const auto* pll = TRY(find_row(hdmi.plat->mpll_cfg, hdmi.tmds_rate));
    const auto* drive = TRY(find_row(hdmi.plat->cur_ctr, hdmi.tmds_rate));
    const auto* signal = TRY(find_row(hdmi.plat->phy_config, hdmi.tmds_rate));

    own_phy_disable(hdmi, data);
    dw_hdmi_set_high_tmds_clock_ratio(hdmi, display);
    dw_hdmi_phy_gen2_reset(hdmi);
    dw_hdmi_phy_i2c_set_addr(hdmi, own_phy_address);
    dw_hdmi_phy_i2c_write(hdmi, pll->by_depth[0].cpce, pll_cpce);
    dw_hdmi_phy_i2c_write(hdmi, pll->by_depth[0].gmp, pll_gmp);
    dw_hdmi_phy_i2c_write(hdmi, drive->by_depth[0], current);
    dw_hdmi_phy_i2c_write(hdmi, signal->symbol_control, symbol_control);
    dw_hdmi_phy_i2c_write(hdmi, signal->termination, termination);
    dw_hdmi_phy_i2c_write(hdmi, signal->voltage_level, voltage_level);
    dw_hdmi_phy_gen2_pddq(hdmi, false);
    dw_hdmi_phy_gen2_txpwron(hdmi, true);
    return {};
}

} // namespace

constexpr dw_hdmi_phy_ops transmitter::own_phy_ops{
    .init = own_phy_init,
    .disable = own_phy_disable,
    .read_hpd = dw_hdmi_phy_read_hpd,
    .update_hpd = dw_hdmi_phy_update_hpd,
    .setup_hpd = dw_hdmi_phy_setup_hpd,
};

ConnectorStatus dw_hdmi_phy_read_hpd(dw_hdmi& hdmi, void*)
{
    return hdmi.regs->read_field(cable::reg, cable::plugged) ? ConnectorStatus::connected
                                                             : ConnectorStatus::disconnected;
}

void dw_hdmi_phy_update_hpd(dw_hdmi& hdmi, void*, bool rx_sense)
{
    hdmi.regs->update(link::reg, link::rx_sense(rx_sense));
}

// Adds the hot-plug bit to the enabled events. It has to follow the plain write in dw_hdmi_resume,
// which would otherwise clear it again.
void dw_hdmi_phy_setup_hpd(dw_hdmi& hdmi, void*)
{
    hdmi.regs->update(events::enabled, events::hot_plug(true));
}

void dw_hdmi_phy_gen2_txpwron(dw_hdmi& hdmi, bool on)
{
    hdmi.regs->update(phy_link::control, phy_link::power_on(on));
}

void dw_hdmi_phy_gen2_pddq(dw_hdmi& hdmi, bool power_down)
{
    hdmi.regs->update(phy_link::control, phy_link::power_down(power_down));
}

void dw_hdmi_phy_gen2_reset(dw_hdmi& hdmi)
{
    hdmi.regs->update(phy_link::control, phy_link::reset(true));
    hdmi.regs->update(phy_link::control, phy_link::reset(false));
}

void dw_hdmi_phy_i2c_set_addr(dw_hdmi& hdmi, u8 address)
{
    hdmi.regs->write(phy_link::address, address);
}

// The data has to be in place first, because writing the target register sends it. For 0x1234,
// 0x34 goes to 0x22 and 0x12 to 0x23, and then the register number to 0x24.
void dw_hdmi_phy_i2c_write(dw_hdmi& hdmi, u16 data, u8 reg)
{
    hdmi.write_bytes(phy_link::data, bytes_of(data));
    hdmi.regs->write(phy_link::target, reg);
}

} // namespace vestrel::kernel
