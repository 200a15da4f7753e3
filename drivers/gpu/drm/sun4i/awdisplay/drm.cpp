// The one DRM device of the stack, which exists while all the components are there.
#include <limits>

#include "base/scope_guard.h"
#include "drivers/gpu/drm/sun4i/awdisplay/awdisplay.h"
#include "drivers/gpu/drm/sun4i/master.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/outside/drm_dma_helper.h"
#include "platform/include/video.h"

namespace vestrel::kernel::sun4i {
namespace {

/// The hardware wants even pitches.
Result<GemRef> drm_sun4i_gem_dumb_create(drm_device& drm, drm_mode_create_dumb& request)
{
    // Widening to 64 bits keeps the product of two 32-bit values from wrapping. Bits are rounded
    // up to bytes and then to an even count: 101 pixels of 24 bits are 2424 bits, or 303 bytes,
    // which gives a pitch of 304.
    const u64 pitch = align_up(div_round_up(u64{request.width} * request.bpp, 8), 2);
    if (pitch > std::numeric_limits<u32>::max())
        return Error::einval;
    request.pitch = pitch;
    return drm_gem_dma_dumb_create_internal(drm, request);
}

constexpr drm_driver sun4i_drv_driver{
    .driver_features = DRIVER_GEM | DRIVER_MODESET | DRIVER_ATOMIC,
    .name = "awdisplay",
    .desc = "Allwinner sun4i Display Engine",
    .major = 1,
    .minor = 0,
    .patchlevel = 0,
    .dumb_create = drm_sun4i_gem_dumb_create,
    .gem_prime_import_sg_table = drm_gem_dma_prime_import_sg_table,
    .fbdev_probe = drm_fbdev_dma_driver_fbdev_probe,
};

Result<> sun4i_de_atomic_check(drm_device& drm, drm_atomic_state& state)
{
    TRY(drm_atomic_helper_check_modeset(drm, state));
    // Sits between the two checks because it can add planes to the state, and the plane checks
    // that follow must see those and the final stacking order.
    TRY(drm_atomic_normalize_zpos(drm, state));
    return drm_atomic_helper_check_planes(drm, state);
}

constexpr drm_mode_config_funcs sun4i_de_mode_config_funcs{
    .fb_create = drm_gem_fb_create,
    .atomic_check = sun4i_de_atomic_check,
    .atomic_commit = drm_atomic_helper_commit,
};

// This variant of the commit tail enables the CRTCs before it updates the planes, so plane
// registers are written while the hardware is powered.
constexpr drm_mode_config_helper_funcs sun4i_de_mode_config_helpers{
    .atomic_commit_tail = drm_atomic_helper_commit_tail_rpm,
};

void sun4i_framebuffer_init(drm_device& drm)
{
    // Calls the reset hooks of the objects that exist by now, giving them their first state, so
    // the components must have been bound before.
    drm_mode_config_reset(drm);

    drm_mode_config& config = drm.mode_config;
    config.min_width = 0;
    config.min_height = 0;
    config.max_width = 8192;
    config.max_height = 8192;
    config.funcs = &sun4i_de_mode_config_funcs;
    config.helper_private = &sun4i_de_mode_config_helpers;
}

Result<> claim_memory_region(device& dev)
{
    const auto claimed = of_reserved_mem_device_init_by_idx(dev, dev.of_node, 0);
    // A node without a reserved region is fine, and buffers then come from the default pool. Other
    // errors are passed on.
    return claimed.error() == Error::enodev ? Result<>{} : claimed;
}

/// Takes the display over from the firmware, and offers it to clients.
Result<> publish(drm_device& drm)
{
    // The CRTC count is final here, as the components that create the CRTCs were bound before
    // publish is called.
    TRY(drm_vblank_init(drm, drm.mode_config.num_crtc));
    // The range spans the whole address space, so a firmware framebuffer is evicted wherever it
    // lies.
    TRY(aperture_remove_conflicting_devices(0, ~u64{0}, sun4i_drv_driver.name));

    sun4i_framebuffer_init(drm);
    drm_kms_helper_poll_init(drm);
    ScopeGuard stop_polling{[&] { drm_kms_helper_poll_fini(drm); }};
    TRY(drm_dev_register(drm));
    stop_polling.dismiss();

    drm_client_setup(drm);
    return {};
}

Result<> sun4i_drv_bind(device& dev)
{
    DrmRef drm = TRY(drm_dev_alloc(sun4i_drv_driver, dev));
    drm->dev_private = TRY(devm_new<sun4i_drv>(dev));

    TRY_LOG(claim_memory_region(dev), dev, "Couldn't claim our memory region\n");
    ScopeGuard release_memory{[&] { of_reserved_mem_device_release(dev); }};

    TRY(drmm_mode_config_init(*drm));
    ScopeGuard clean_up_modes{[&] { drm_mode_config_cleanup(*drm); }};

    // The DRM device is handed to each component's bind as its data argument, and comes back there
    // as a void pointer.
    TRY_LOG(component_bind_all(dev, drm.get()), dev, "Couldn't bind all pipelines components\n");
    ScopeGuard unbind_components{[&] { component_unbind_all(dev, nullptr); }};

    TRY(publish(*drm));

    unbind_components.dismiss();
    clean_up_modes.dismiss();
    release_memory.dismiss();
    // Set last, so that shutdown and suspend see no device until the bind is complete. The
    // reference passes to the raw pointer, and sun4i_drv_unbind takes it back.
    dev.driver_data = drm.release();
    return {};
}

void sun4i_drv_unbind(device& dev)
{
    // Clears the driver data at once, so the other hooks find no device. The local reference keeps
    // the device alive until the end of this function.
    const DrmRef drm{static_cast<drm_device*>(std::exchange(dev.driver_data, nullptr))};

    drm_dev_unregister(*drm);
    drm_kms_helper_poll_fini(*drm);
    drm_atomic_helper_shutdown(*drm);
    // Destroys the encoders and connectors while the components that hold them are still bound.
    // They live inside the components' own structures, so this must come before the unbinding.
    drm_mode_config_cleanup(*drm);
    component_unbind_all(dev, nullptr);
    of_reserved_mem_device_release(dev);
}

} // namespace

constexpr component_master_ops sun4i_drv_master_ops{.bind = sun4i_drv_bind, .unbind = sun4i_drv_unbind};

} // namespace vestrel::kernel::sun4i
