// Amlogic's HDMI PHY and hot-plug detection, as the DesignWare library drives them.
#include <algorithm>

#include "drivers/gpu/drm/meson/amlhdmi/transmitter.h"
#include "drivers/gpu/drm/meson/ycbcr420.h"
#include "platform/include/time.h"

namespace vestrel::kernel::meson {
namespace {

/// Above this, HDMI 2.0 runs the clock lane at a fortieth of the bit rate and not at a tenth.
constexpr int high_tmds_khz = 340'000;

// The library hands back the phy_data that amlhdmi_bind set. The cast is unchecked, so that must
// stay a pointer to amlhdmi_priv.
const amlhdmi_priv& own(void* data)
{
    return *static_cast<amlhdmi_priv*>(data);
}

// The two words describe forty bits of the clock lane in groups of ten. 0x1f is five ones in ten
// bits, so each group holds a full clock period; with fortieth set, the first word is all zeros
// and the second all ones, one period over the forty.
void load_clock_pattern(const amlhdmi_priv& priv, bool fortieth)
{
    priv.write(Top::tmds_clock_pattern, fortieth ? 0 : 0x1f001f);
    priv.write(Top::second_tmds_clock_pattern, fortieth ? 0x3ff03ff : 0x1f001f);
    priv.write(Top::tmds_clock_pattern_control, 1);
    msleep(20);
    priv.write(Top::tmds_clock_pattern_control, 2);
}

void tune_phy(const amlhdmi_priv& priv, int tmds_khz)
{
    regmap& hhi = *priv.vpu->hhi;
    // A rate of 297,000 kHz skips the 371,250 row and takes the next. The row for 0 at the end of
    // each table guarantees a match.
    const PhySetting& setting = *std::ranges::find_if(
        priv.data->phy_settings, [&](const PhySetting& row) { return tmds_khz >= row.min_khz; });

    hhi.write(hhi::hdmi_phy_control0, setting.control0);
    hhi.write(hhi::hdmi_phy_control3, setting.control3);
    if (setting.control5)
        hhi.write(hhi::hdmi_phy_control5, *setting.control5);
}

// Changes only bits 3 to 0 of control 1; the rest stays as switch_phy_off wrote it from
// cntl1_init.
void set_phy_state(const amlhdmi_priv& priv, u32 state)
{
    priv.vpu->hhi->update(hhi::hdmi_phy_control1, hhi::phy_state(state));
}

// The states 0xf and 0xe differ in bit 0 alone, so that bit is pulsed three times while the others
// stay set. It busy-waits 12 ms in all and ends in the running state.
void start_phy(const amlhdmi_priv& priv)
{
    for (int kick = 0; kick < 3; ++kick) {
        set_phy_state(priv, hhi::phy_kicked);
        mdelay(2);
        set_phy_state(priv, hhi::phy_running);
        mdelay(2);
    }
}

/// The encoder was started before the PHY was; it begins afresh now that its pixels are taken.
void restart_source(const amlvpu_priv& vpu, u32 saved_output)
{
    using namespace hdmi_output;
    const Mmio io = vpu.io_base;
    const Register encoder = hdmi_encoder_enable(vpu.hdmi_use_enci);

    // The encoder is stopped, cut off from HDMI and its repeat zeroed before it starts again. The
    // source is connected last, once the encoder runs and its repeat is back.
    io.write(encoder, 0);
    io.update(reg, source(HdmiSource::off));
    io.update(reg, encoder_repeat(0));
    io.write(encoder, 1);
    // The repeat was cleared above, so it has to come from the copy dw_hdmi_phy_init read at its
    // start.
    io.update(reg, encoder_repeat(encoder_repeat.from(saved_output)));
    io.update(reg, source(vpu.hdmi_use_enci ? HdmiSource::enci : HdmiSource::encp));
}

Result<> dw_hdmi_phy_init(dw_hdmi& hdmi, void* data, const drm_display_info& sink,
                          const drm_display_mode& mode)
{
    const amlhdmi_priv& priv = own(data);
    const u32 saved_output = priv.vpu->io_base.read(hdmi_output::reg);
    const bool yuv420 = needs_ycbcr420(sink, mode) || dw_hdmi_bus_fmt_is_420(hdmi);

    dev_dbg(*priv.dev, "\"%s\" div%d\n", mode.name, mode.clock > high_tmds_khz ? 40 : 10);
    load_clock_pattern(priv, !yuv420 && mode.clock > high_tmds_khz);
    // 4:2:0 halves the TMDS rate: a mode of 594,000 kHz is tuned as 297,000 and keeps the
    // tenth-rate clock, while in 4:4:4 it takes the fastest row and the fortieth.
    tune_phy(priv, yuv420 ? mode.clock / 2 : mode.clock);

    set_phy_state(priv, hhi::phy_stopped);
    // The sink is told of the clock ratio while the PHY is stopped, so it never sees the new clock
    // before it knows how to read it.
    dw_hdmi_set_high_tmds_clock_ratio(hdmi, sink);
    msleep(100);
    start_phy(priv);

    restart_source(*priv.vpu, saved_output);
    return {};
}

void dw_hdmi_phy_disable(dw_hdmi&, void* data)
{
    switch_phy_off(own(data));
}

ConnectorStatus dw_hdmi_read_hpd(dw_hdmi&, void* data)
{
    // Any bit set in TOP's status counts as connected.
    return own(data).read(Top::status) ? ConnectorStatus::connected : ConnectorStatus::disconnected;
}

void dw_hdmi_setup_hpd(dw_hdmi&, void* data)
{
    const amlhdmi_priv& priv = own(data);

    priv.write(Top::hot_plug_filter, 0xa0a0);
    // Drops old events before the enable, which would otherwise report them at once. The enable
    // word is read and extended, so the core's bit from amlhdmi_init survives.
    priv.write(Top::interrupt_clear, top_interrupt::hot_plug);
    priv.write(Top::interrupt_enable, priv.read(Top::interrupt_enable) | top_interrupt::hot_plug);
}

} // namespace

constexpr dw_hdmi_phy_ops amlhdmi_phy_ops{
    .init = dw_hdmi_phy_init,
    .disable = dw_hdmi_phy_disable,
    .read_hpd = dw_hdmi_read_hpd,
    .setup_hpd = dw_hdmi_setup_hpd,
};

// Called by amlhdmi_init as well as by the library. Each cntl1_init has zero in its low four bits,
// which is phy_stopped, so the first write stops the PHY before control 0 changes.
void switch_phy_off(const amlhdmi_priv& priv)
{
    priv.vpu->hhi->write(hhi::hdmi_phy_control1, priv.data->cntl1_init);
    priv.vpu->hhi->write(hhi::hdmi_phy_control0, priv.data->cntl0_init);
}

} // namespace vestrel::kernel::meson
