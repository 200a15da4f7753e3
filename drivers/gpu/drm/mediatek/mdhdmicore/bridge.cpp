// The bridge operations that are the same in both generations.
#include "drivers/gpu/drm/mediatek/mdhdmicore.h"

namespace vestrel::kernel::mediatek {

// Accepts every mode without changing it, and on a mode set logs the adjusted timings and stores
// them in tx.mode. The second generation's PHY, link rate and test pattern code reads that copy,
// so the mode has to be set before the output is programmed.
bool mdhdmi_bridge_mode_fixup(drm_bridge&, const drm_display_mode&, drm_display_mode&)
{
    return true;
}

void mdhdmi_bridge_mode_set(drm_bridge& bridge, const drm_display_mode&, const drm_display_mode& adjusted)
{
    mdhdmi_tx& tx = tx_of(bridge);
    const device& dev = *tx.owner;
    dev_dbg(dev, "cur info: name:%s, hdisplay:%d\n", adjusted.name, adjusted.hdisplay);
    dev_dbg(dev, "hsync_start:%d,hsync_end:%d, htotal:%d", adjusted.hsync_start, adjusted.hsync_end,
            adjusted.htotal);
    dev_dbg(dev, "hskew:%d, vdisplay:%d\n", adjusted.hskew, adjusted.vdisplay);
    dev_dbg(dev, "vsync_start:%d, vsync_end:%d, vtotal:%d", adjusted.vsync_start, adjusted.vsync_end,
            adjusted.vtotal);
    dev_dbg(dev, "vscan:%d, flag:%d\n", adjusted.vscan, adjusted.flags);
    tx.mode = adjusted;
}

} // namespace vestrel::kernel::mediatek
