// One HDMI transmitter, and how each SoC's differs: in the way to its registers and in its PHY's settings.
#pragma once

#include <optional>

#include "drivers/gpu/drm/meson/amlhdmi/registers.h"
#include "drivers/gpu/drm/meson/amlvpu_priv.h"
#include "platform/include/outside/dw_hdmi.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::meson {

struct Accessors {
    u32 (*top_read)(Mmio hdmitx, Top);
    void (*top_write)(Mmio hdmitx, Top, u32 value);
    u32 (*dwc_read)(Mmio hdmitx, u32 reg);
    void (*dwc_write)(Mmio hdmitx, u32 reg, u32 value);
};

extern const Accessors gx_accessors;
extern const Accessors g12a_accessors;

/// For TMDS rates from `min_khz` up.
struct PhySetting {
    int min_khz;
    u32 control0;
    u32 control3;
    std::optional<u32> control5 = {};
};

struct amlhdmi_soc_data {
    const Accessors& access;
    /// What the PHY's first two control words hold while it is off.
    u32 cntl0_init;
    u32 cntl1_init;
    /// The fastest first, and down to 0.
    std::span<const PhySetting> phy_settings;
    bool has_drm_infoframe;
};

struct amlhdmi_priv {
    dw_hdmi_plat_data plat_data;
    amlvpu_priv* vpu;
    device* dev;
    Mmio hdmitx;
    const amlhdmi_soc_data* data;
    reset_control* hdmitx_apb;
    reset_control* hdmitx_ctrl;
    reset_control* hdmitx_phy;
    int irq;
    u32 irq_stat;
    /// The interrupt is live before either of these exists.
    dw_hdmi* hdmi;
    BridgeRef bridge;

    u32 read(Top reg) const { return data->access.top_read(hdmitx, reg); }
    void write(Top reg, u32 value) const { data->access.top_write(hdmitx, reg, value); }
};

extern const dw_hdmi_phy_ops amlhdmi_phy_ops;
void switch_phy_off(const amlhdmi_priv&);

} // namespace vestrel::kernel::meson
