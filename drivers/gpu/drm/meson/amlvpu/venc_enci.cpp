// ENCI, the encoder for 480i and 576i, as the source of composite video or of HDMI.
#include "drivers/gpu/drm/meson/amlvpu/encoder_access.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "drivers/gpu/drm/meson/amlvpu/vpp.h"

namespace vestrel::kernel::meson {
namespace {

constexpr RegisterWrite clear_mode[] = {
    {0x6d50, 0x12}, {0x7028, 0x12}, {encp::first_setting, 0}, {enci::mode, 0}, {0x6c04, 0}};
constexpr RegisterWrite after_mode[] = {{0x6c04, 0x26}};
constexpr RegisterWrite finish_mode[] = {{0x6c20, 0x7}};
constexpr RegisterWrite connect_input[] = {{0x6d20, 0}, {0x7060, 0x4e01}};

constexpr RegisterWrite prepare_composite[] = {{0x6d80, 0}};
constexpr RegisterWrite connect_dac[] = {
    {composite_switch::reg, composite_switch::on},
    {0x6d90, 0x61},
    {0x6d94, 0x4061},
    {0x6d98, 0x5061},
    {0x6de0, 0},
    {0x6de4, 0},
    {0x6de8, 0},
    {0x6dec, 0},
    {0x6df0, 0},
    {0x6df4, 0},
};
constexpr RegisterWrite start_composite[] = {
    {0x6ff0, 0x2000}, {0x702c, 0x11}, {0x7030, 0x11}, {enci_enable, 1}};
constexpr RegisterWrite finish_composite[] = {{0x7160, 0x1}, {0x7164, 0xfc48}, {0x6cc0, 0}};

// Both ENCI paths begin here. The mode register is zeroed by the first list and gets the record's
// value only once the settings before it are in place, so the order of these writes has to stay.
void write_mode(Mmio io, const EnciTiming& timing)
{
    io.write(clear_mode);
    store(io, enci::settings, timing.settings);
    // Bit 15 is set on top of whatever the record holds.
    io.write(enci::ten_bit_setting, 0x8000 | timing.ten_bit_setting);
    io.write(enci::setting_before_mode, timing.setting_before_mode);
    io.write(enci::mode, timing.mode);
    io.write(after_mode);
    io.write(enci::setting_after_mode, timing.setting_after_mode);
    io.write(finish_mode);
}

void write_active_area(Mmio io, const EnciTiming& timing)
{
    store(io, enci::active_pixels, timing.active_pixels);
    store(io, enci::top_field, timing.top_field);
    store(io, enci::bottom_field, timing.bottom_field);
}

} // namespace

void start_enci_for_hdmi(amlvpu_priv& priv, const EnciTiming& timing)
{
    const Mmio io = priv.io_base;

    write_mode(io, timing);
    // Zero means that the register keeps its old value here, whereas the composite path writes the
    // zero.
    if (timing.optional_setting)
        io.write(enci::optional_setting, timing.optional_setting);
    io.write(connect_input);
    write_active_area(io, timing);
    meson_vpp_setup_mux(priv, VppOutput::enci);
    // Enabling comes last, once the timing is complete and the post-processor already feeds ENCI.
    io.write(enci_enable, 1);
}

void meson_venci_cvbs_mode_set(amlvpu_priv& priv, const EnciTiming& timing)
{
    // The HDMI and DSI paths store their own values in current_mode, so going back to composite
    // after either of them programs everything again.
    if (priv.current_mode == timing.tag)
        return;
    const Mmio io = priv.io_base;

    write_mode(io, timing);
    io.write(enci::optional_setting, timing.optional_setting);
    write_active_area(io, timing);
    io.write(prepare_composite);
    io.write(connect_input);
    io.write(connect_dac);
    meson_vpp_setup_mux(priv, VppOutput::enci);
    // The last entry of this list enables ENCI, so the DAC and the mux have to be set up before
    // it.
    io.write(start_composite);
    store(io, enci::composite_settings, timing.composite_settings);
    io.write(finish_composite);
    io.write(enci::last_composite_setting, timing.last_composite_setting);
    // Recorded only at the end, since a matching tag makes the next call return early.
    priv.current_mode = timing.tag;
}

u32 meson_venci_get_field(const amlvpu_priv& priv)
{
    // The bit is masked but not shifted down, so compare the result with zero and not with 1.
    return priv.io_base.read(enci::status) & enci::field;
}

} // namespace vestrel::kernel::meson
