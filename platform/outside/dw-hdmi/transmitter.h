// The instance of the stand-in for the HDMI transmitter library, and what its files share.
#pragma once

#include "platform/include/i2c.h"
#include "platform/include/outside/dw_hdmi.h"
#include "platform/include/wait.h"
#include "platform/outside/dw-hdmi/registers.h"

namespace vestrel::kernel {

struct dw_hdmi : drm_bridge {
    device* owner = nullptr;
    const dw_hdmi_plat_data* plat = nullptr;
    const dw_hdmi_phy_ops* phy = nullptr;
    Mmio window;
    regmap* regs = nullptr;
    int irq = 0;
    drm_bridge* next_bridge = nullptr;

    i2c_adapter ddc_adapter;
    wait_queue_head ddc_done;

    /// Guards the PHY and what follows.
    mutex lock{"dw_hdmi.lock"};
    bool phy_on = false;
    u32 output_format = 0;
    u64 tmds_rate = 0;

    void write_bytes(Register first, Bytes bytes) const
    {
        for (u32 i = 0; i < bytes.size(); ++i)
            regs->write(first + i, bytes[i]);
    }
};

namespace transmitter {

extern const drm_bridge_funcs bridge_funcs;
extern const i2c_algorithm ddc_algorithm;
/// Drives the transmitter's own PHY from the tables of the platform data.
extern const dw_hdmi_phy_ops own_phy_ops;

} // namespace transmitter
} // namespace vestrel::kernel
