// What the encoders have in common: their start-up state and the vsync interrupt.
#include "drivers/gpu/drm/meson/amlvpu/venc.h"

#include "drivers/gpu/drm/meson/amlvpu/clock_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/encoder_registers.h"

namespace vestrel::kernel::meson {

void meson_venc_init(amlvpu_priv& priv)
{
    write_video_dac(priv, 0, video_dac::second_word_off);
    priv.io_base.write(composite_switch::reg, composite_switch::off);
    priv.hhi->write(hhi::hdmi_phy_control0, 0);
    stop_hdmi_source(priv);
    priv.io_base.write(encl::enable, 0);
    meson_venc_disable_vsync(priv);
    priv.current_mode = EncoderMode::none;
}

void meson_venc_enable_vsync(amlvpu_priv& priv)
{
    using namespace vsync_interrupt;

    priv.io_base.write(enable, priv.current_mode == EncoderMode::dsi ? from_encl : from_enci_or_encp);
    priv.hhi->update(vsync_gate::reg, vsync_gate::enable(1));
}

void meson_venc_disable_vsync(amlvpu_priv& priv)
{
    priv.hhi->update(vsync_gate::reg, vsync_gate::enable(0));
    priv.io_base.write(vsync_interrupt::enable, 0);
}

void stop_hdmi_source(amlvpu_priv& priv)
{
    priv.io_base.update(hdmi_output::reg, hdmi_output::source(HdmiSource::off));
    priv.io_base.write(enci_enable, 0);
    priv.io_base.write(encp_enable, 0);
}

void write_video_dac(amlvpu_priv& priv, u32 first, u32 second)
{
    const Register control = priv.is_g12a() ? video_dac::g12a_control : video_dac::gx_control;

    priv.hhi->write(control, first);
    priv.hhi->write(control + 4, second);
}

} // namespace vestrel::kernel::meson
