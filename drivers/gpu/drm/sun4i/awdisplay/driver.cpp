// The master of the Allwinner display stack. Its node has no registers: it only lists the pipelines.
#include <limits>

#include "drivers/gpu/drm/sun4i/awdisplay/awdisplay.h"
#include "platform/include/dma.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"
#include "platform/include/video.h"

namespace vestrel::kernel::sun4i {
namespace {

// Probes the display engine's node, collects its pipeline blocks as a component match, and
// registers a master that is bound once they are all present. The DRM device made by that bind is
// the driver data, and the shutdown, suspend and resume hooks use it to tell whether there is a
// display to act on.
Result<> sun4i_drv_probe(platform_device& dev)
{
    // The coherent mask is set once the streaming mask has been accepted. A refusal of either
    // doesn't stop the probe.
    if (dma_set_mask(dev, 32))
        std::ignore = dma_set_coherent_mask(dev, 32);
    // Lifts the DMA layer's default limit of 64 KiB per segment, which large imported buffers can
    // exceed.
    dma_set_max_seg_size(dev, std::numeric_limits<u32>::max());

    component_match* match = nullptr;
    // With no components to wait for, the probe still succeeds, but no master is added and no DRM
    // device will be made.
    if (!sun4i_drv_match_pipelines(dev, match))
        return {};
    return component_master_add_with_match(dev, sun4i_drv_master_ops, *match);
}

// These four also reach a master that has no pipelines, or is still waiting for a component.

void sun4i_drv_remove(platform_device& dev)
{
    // Probe may have returned without adding a master, so there may be nothing to delete. Deleting
    // a bound master also runs its unbind.
    if (component_master_is_added(dev))
        component_master_del(dev, sun4i_drv_master_ops);
}

void sun4i_drv_shutdown(platform_device& dev)
{
    // The driver data is null before the bind has finished and again after the unbind.
    if (auto* drm = dev_get_drvdata<drm_device>(dev))
        drm_atomic_helper_shutdown(*drm);
}

Result<> sun4i_drv_drm_sys_suspend(device& dev)
{
    auto* drm = dev_get_drvdata<drm_device>(dev);
    // Without a DRM device there is nothing to save, and reporting success lets the system go on
    // to sleep.
    return drm ? drm_mode_config_helper_suspend(*drm) : Result<>{};
}

Result<> sun4i_drv_drm_sys_resume(device& dev)
{
    auto* drm = dev_get_drvdata<drm_device>(dev);
    return drm ? drm_mode_config_helper_resume(*drm) : Result<>{};
}

constexpr dev_pm_ops sun4i_drv_drm_pm_ops =
    system_sleep_pm_ops(sun4i_drv_drm_sys_suspend, sun4i_drv_drm_sys_resume);

constexpr of_device_id sun4i_drv_of_table[] = {
    {"allwinner,sun4i-a10-display-engine"},  {"allwinner,sun5i-a10s-display-engine"},
    {"allwinner,sun5i-a13-display-engine"},  {"allwinner,sun6i-a31-display-engine"},
    {"allwinner,sun6i-a31s-display-engine"}, {"allwinner,sun7i-a20-display-engine"},
    {"allwinner,sun8i-a23-display-engine"},  {"allwinner,sun8i-a33-display-engine"},
    {"allwinner,sun8i-a83t-display-engine"}, {"allwinner,sun8i-h3-display-engine"},
    {"allwinner,sun8i-r40-display-engine"},  {"allwinner,sun8i-v3s-display-engine"},
    {"allwinner,sun9i-a80-display-engine"},  {"allwinner,sun20i-d1-display-engine"},
    {"allwinner,sun50i-a64-display-engine"}, {"allwinner,sun50i-h6-display-engine"},
};

constexpr platform_driver sun4i_drv_platform_driver{
    .driver = {.name = "awdisplay", .of_match_table = sun4i_drv_of_table, .pm = &sun4i_drv_drm_pm_ops},
    .probe = sun4i_drv_probe,
    .remove = sun4i_drv_remove,
    .shutdown = sun4i_drv_shutdown,
};

Result<> sun4i_drv_platform_driver_init()
{
    // Honours the request, such as nomodeset on the command line, to stay with the firmware's
    // display. The driver isn't registered then, so no probe runs.
    if (video_firmware_drivers_only())
        return Error::enodev;
    return platform_driver_register(sun4i_drv_platform_driver);
}

void sun4i_drv_platform_driver_exit()
{
    platform_driver_unregister(sun4i_drv_platform_driver);
}

} // namespace

MODULE(.description = "Allwinner display engine DRM master", .init = sun4i_drv_platform_driver_init,
       .exit = sun4i_drv_platform_driver_exit, .of_aliases = sun4i_drv_of_table);

} // namespace vestrel::kernel::sun4i
