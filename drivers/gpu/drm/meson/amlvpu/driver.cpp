// The platform driver of the VPU. It gathers the outputs and builds the DRM device: at once, or as the
// component master of the HDMI transmitter.
#include <limits>
#include <tuple>

#include "base/scope_guard.h"
#include "drivers/gpu/drm/meson/amlvpu/afbc.h"
#include "drivers/gpu/drm/meson/amlvpu/crtc.h"
#include "drivers/gpu/drm/meson/amlvpu/encoder_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/outputs.h"
#include "drivers/gpu/drm/meson/amlvpu/planes.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "drivers/gpu/drm/meson/amlvpu/viu.h"
#include "drivers/gpu/drm/meson/amlvpu/vpp.h"
#include "platform/include/component.h"
#include "platform/include/interrupt.h"
#include "platform/include/outside/meson_canvas.h"
#include "platform/include/platform_device.h"
#include "platform/include/soc.h"
#include "platform/include/video.h"

namespace vestrel::kernel::meson {
namespace {

// Probing walks the device tree's graph and then either binds straight away or registers a
// component master whose callback binds later; both roads meet in meson_drv_bind_master(). From
// there start() runs the steps in a fixed order, with scope guards that undo the finished ones if
// a later one fails. go_live() comes last, since it lets in interrupts and users. The shared state
// is one amlvpu_priv: the interrupt handler reaches it through the DRM device, while teardown,
// power management and shutdown use the device's driver data, which is null while nothing is
// bound.
struct amlvpu_soc_data {
    VpuSoc compat;
    // Null for GXBB and GXL. init_hardware() and exit_afbc_decoder() then skip the decoder.
    const meson_afbcd_ops* afbcd_ops = nullptr;
};

constexpr amlvpu_soc_data amlvpu_gxbb_data{.compat = VPU_SOC_GXBB};
constexpr amlvpu_soc_data amlvpu_gxl_data{.compat = VPU_SOC_GXL};
constexpr amlvpu_soc_data amlvpu_gxm_data{.compat = VPU_SOC_GXM, .afbcd_ops = &meson_afbcd_gxm_ops};
constexpr amlvpu_soc_data amlvpu_g12a_data{.compat = VPU_SOC_G12A, .afbcd_ops = &meson_afbcd_g12a_ops};

// The data pointer comes back in meson_drv_bind_master(), which copies the two fields into
// amlvpu_priv. An entry without data would make the bind fail with enodev.
constexpr of_device_id dt_match[] = {
    {"amlogic,meson-gxbb-vpu", &amlvpu_gxbb_data},
    {"amlogic,meson-gxl-vpu", &amlvpu_gxl_data},
    {"amlogic,meson-gxm-vpu", &amlvpu_gxm_data},
    {"amlogic,meson-g12a-vpu", &amlvpu_g12a_data},
};

// A remote node that matches here is waited for and bound as a component. Other remotes only count
// as outputs.
constexpr of_device_id components_dev_match[] = {
    {"amlogic,meson-gxbb-dw-hdmi"},
    {"amlogic,meson-gxl-dw-hdmi"},
    {"amlogic,meson-gxm-dw-hdmi"},
    {"amlogic,meson-g12a-dw-hdmi"},
};

constexpr amlvpu_soc_limits s805_limits{.max_hdmi_phy_hz = 1'650'000'000};
// The asterisk is a wildcard, so one entry covers every package whose name has this beginning and
// the closing bracket.
constexpr soc_device_attribute amlvpu_soc_attrs[] = {{"GXL (S805*)", &s805_limits}};

constexpr regmap_config meson_regmap_config{.max_register = 0x1000};

constexpr RegisterWrite vpu_start_up[] = {
    {0x9e40, 0x210000}, {0x9e64, 0x10000}, {0x9e74, 0x900000}, {0x9e88, 0x20000}};

/// Whether the VPU is the master of an HDMI transmitter, which then has to be bound and unbound with it.
enum class Components { none, bound };

/// In the order of their allocation.
constexpr u8 amlvpu_priv::* canvas_ids[] = {&amlvpu_priv::canvas_id_osd1, &amlvpu_priv::canvas_id_vd1_0,
                                            &amlvpu_priv::canvas_id_vd1_1, &amlvpu_priv::canvas_id_vd1_2};

// Rounds each line up to 64 bytes and the whole buffer up to 4096. A 1366x768 buffer at 32 bits
// has lines of 5464 bytes, so the pitch becomes 5504 and the size 4227072, which is 1032 whole
// pages already.
Result<GemRef> meson_dumb_create(drm_device& drm, drm_mode_create_dumb& request)
{
    // The request's pitch has 32 bits, so a larger value would be cut off when stored. The size is
    // held to the same bound.
    constexpr u64 largest = std::numeric_limits<u32>::max();

    const u64 pitch = align_up(div_round_up(u64{request.width} * request.bpp, 8), 64);
    if (pitch > largest)
        return Error::einval;
    // The pitch is known to fit 32 bits by now, so its product with a 32-bit height cannot
    // overflow 64 bits.
    const u64 size = align_up(pitch * request.height, 4096);
    if (size > largest)
        return Error::einval;

    request.pitch = pitch;
    request.size = size;
    return drm_gem_dma_dumb_create_internal(drm, request);
}

constexpr drm_driver meson_driver{
    .driver_features = DRIVER_GEM | DRIVER_MODESET | DRIVER_ATOMIC,
    .name = "meson",
    .desc = "Amlogic Meson DRM driver",
    .major = 1,
    .dumb_create = meson_dumb_create,
    .gem_prime_import_sg_table = drm_gem_dma_prime_import_sg_table,
    .fbdev_probe = drm_fbdev_dma_driver_fbdev_probe,
};

constexpr drm_mode_config_funcs meson_mode_config_funcs{
    .fb_create = drm_gem_fb_create,
    .atomic_check = drm_atomic_helper_check,
    .atomic_commit = drm_atomic_helper_commit,
};

// This commit tail enables the CRTC before it commits the planes, so the planes' updates and the
// flush meet a CRTC that is already running.
constexpr drm_mode_config_helper_funcs meson_mode_config_helpers{.atomic_commit_tail =
                                                                     drm_atomic_helper_commit_tail_rpm};

// The cookie is the DRM device that go_live() passed to request_threaded_irq(); free_irq() has to
// be given the same pointer.
irqreturn_t meson_irq(int, void* drm)
{
    auto& priv = *static_cast<amlvpu_priv*>(static_cast<drm_device*>(drm)->dev_private);

    // Read for its effect on the interrupt; the value is dropped.
    priv.io_base.read(vsync_interrupt::acknowledge);
    meson_crtc_irq(priv);
    return IRQ_HANDLED;
}

// One connected endpoint is enough. Unlike the probe, this does not ask whether the remote device
// is available.
bool has_remote_port(const device& dev)
{
    for (const device_node* endpoint : of_graph_endpoints(dev.of_node)) {
        if (of_graph_get_remote_port(endpoint))
            return true;
    }
    return false;
}

// What is mapped here is managed by the device, so start() needs no guard for it.
Result<> map_registers(amlvpu_priv& priv)
{
    device& dev = *priv.dev;

    priv.io_base = TRY(devm_platform_ioremap_resource_byname(dev, "vpu"));
    // Looked up and mapped in two steps, so that a missing range gives einval and a failed mapping
    // eaddrnotavail.
    const auto hhi_range = platform_get_resource_byname(dev, "hhi");
    if (!hhi_range)
        return Error::einval;
    const auto hhi_window = devm_ioremap(dev, *hhi_range);
    if (!hhi_window)
        return Error::eaddrnotavail;
    priv.hhi = TRY_LOG(devm_regmap_init_mmio(dev, *hhi_window, meson_regmap_config), dev,
                       "Couldn't create the HHI regmap\n");
    return {};
}

// Runs before init_hardware(), so that the driver of the firmware's framebuffer has let go by the
// time the registers are rewritten.
Result<> init_mode_config(amlvpu_priv& priv)
{
    drm_device& drm = *priv.drm;

    TRY(drm_vblank_init(drm, 1));
    // A package that is not in the table leaves priv.limits untouched.
    if (const soc_device_attribute* package = soc_device_match(amlvpu_soc_attrs))
        priv.limits = static_cast<const amlvpu_soc_limits*>(package->data);
    // The firmware's framebuffer can be anywhere in memory.
    TRY(aperture_remove_conflicting_devices(0, std::numeric_limits<u64>::max(), meson_driver.name));

    TRY(drmm_mode_config_init(drm));
    drm.mode_config.max_width = 3840;
    drm.mode_config.max_height = 2160;
    drm.mode_config.funcs = &meson_mode_config_funcs;
    drm.mode_config.helper_private = &meson_mode_config_helpers;
    return {};
}

/// From scratch, at bind and after system sleep. Only the AFBC decoder can fail.
Result<> init_hardware(amlvpu_priv& priv)
{
    priv.io_base.write(vpu_start_up);
    meson_venc_init(priv);
    meson_vpp_init(priv);
    meson_viu_init(priv);
    return priv.afbcd_ops ? priv.afbcd_ops->init(priv) : Result<>{};
}

void exit_afbc_decoder(amlvpu_priv& priv)
{
    if (priv.afbcd_ops)
        priv.afbcd_ops->exit(priv);
}

// The order matters. The transmitter is bound before the HDMI output that leads to it is probed,
// and the planes come before the CRTC, which is created with priv.primary_plane. A failure leaves
// the clearing up to the guards in start().
Result<> create_pipeline(amlvpu_priv& priv, Components components)
{
    TRY(meson_encoder_cvbs_probe(priv));
    if (components == Components::bound)
        TRY_PROBE(component_bind_all(*priv.dev, priv.drm), *priv.dev, "Couldn't bind all components\n");
    TRY(meson_encoder_hdmi_probe(priv));
    if (priv.is_g12a())
        TRY(meson_encoder_dsi_probe(priv));

    TRY(meson_plane_create(priv));
    TRY(meson_overlay_create(priv));
    return meson_crtc_create(priv);
}

// Each encoder's removal skips an output whose probe did not finish, since the probe sets the
// pointer in priv as its last step. The components are unbound after the bridges that lead to them
// are gone.
void remove_outputs(amlvpu_priv& priv, Components components)
{
    meson_encoder_dsi_remove(priv);
    meson_encoder_hdmi_remove(priv);
    meson_encoder_cvbs_remove(priv);
    if (components == Components::bound)
        component_unbind_all(*priv.dev, priv.drm);
}

// Needs the finished pipeline: the handler follows priv.crtc as soon as an interrupt arrives, and
// the reset gives the CRTC, planes and connectors their first state.
Result<> go_live(amlvpu_priv& priv)
{
    drm_device& drm = *priv.drm;

    TRY(request_threaded_irq(priv.vsync_irq,
                             {.handler = meson_irq, .name = meson_driver.name, .cookie = &drm}));
    drm_mode_config_reset(drm);
    drm_kms_helper_poll_init(drm);
    // Set before registration, so the driver data is in place by the time users can open the
    // device.
    priv.dev->driver_data = &priv;
    // Undoes the steps above in reverse if registration fails. It runs before the guards in
    // start(), so the handler is gone before the canvases are freed.
    ScopeGuard back_out{[&] {
        priv.dev->driver_data = nullptr;
        drm_kms_helper_poll_fini(drm);
        free_irq(priv.vsync_irq, &drm);
    }};

    TRY(drm_dev_register(drm));
    back_out.dismiss();
    drm_client_setup(drm);
    return {};
}

// The guards run in the reverse of their declaration: decoder, canvases, outputs. Once go_live()
// has succeeded they are all dismissed, and tear_down() takes over their work.
Result<> start(amlvpu_priv& priv, Components components)
{
    ScopeGuard outputs{[&] { remove_outputs(priv, components); }};
    size_t allocated = 0;
    ScopeGuard canvases{[&] {
        // Frees only what was allocated. If the third allocation fails, the count is 2, and the
        // ids at index 1 and then 0 are given back.
        while (allocated > 0)
            meson_canvas_free(*priv.canvas, priv.*canvas_ids[--allocated]);
    }};

    TRY(map_registers(priv));
    priv.canvas = TRY(meson_canvas_get(*priv.dev));
    for (; allocated < std::size(canvas_ids); ++allocated)
        priv.*canvas_ids[allocated] = TRY(meson_canvas_alloc(*priv.canvas));
    priv.vsync_irq = TRY(platform_get_irq(*priv.dev, 0));
    TRY(init_mode_config(priv));

    TRY(init_hardware(priv));
    // Declared only after init_hardware() has succeeded, so a decoder that failed to start is not
    // exited.
    ScopeGuard decoder{[&] { exit_afbc_decoder(priv); }};
    TRY(create_pipeline(priv, components));
    TRY(go_live(priv));

    decoder.dismiss();
    canvases.dismiss();
    outputs.dismiss();
    return {};
}

Result<> meson_drv_bind_master(device& dev, Components components)
{
    if (!has_remote_port(dev)) {
        dev_err(dev, "No output connector available\n");
        return Error::enodev;
    }
    const auto* soc = device_get_match_data<amlvpu_soc_data>(dev);
    if (!soc)
        return Error::enodev;

    DrmRef drm = TRY(drm_dev_alloc(meson_driver, dev));
    amlvpu_priv& priv = *TRY(devm_new<amlvpu_priv>(dev));
    // The interrupt handler finds priv through this pointer, so it has to be set before start()
    // requests the interrupt.
    drm->dev_private = &priv;
    priv.dev = &dev;
    priv.drm = drm.get();
    priv.compat = soc->compat;
    priv.afbcd_ops = soc->afbcd_ops;

    TRY(start(priv, components));
    // From here priv.drm stands for this reference, and tear_down() takes it up again. On an
    // earlier return drm drops it.
    drm.release();
    return {};
}

void tear_down(amlvpu_priv& priv, Components components)
{
    // The bridges and the components use the device to their end, so it goes last.
    const DrmRef drm{priv.drm};

    // Cleared first, so that a later suspend, resume or shutdown finds nothing to work on.
    priv.dev->driver_data = nullptr;
    drm_dev_unregister(*drm);
    drm_kms_helper_poll_fini(*drm);
    // The outputs are switched off while the interrupt is still requested, because a commit under
    // way gets its event from the handler. free_irq() then waits for a handler that is still
    // running.
    drm_atomic_helper_shutdown(*drm);
    free_irq(priv.vsync_irq, drm.get());
    // Only now can no vsync program them any more.
    for (const auto id : canvas_ids)
        meson_canvas_free(*priv.canvas, priv.*id);
    remove_outputs(priv, components);
    exit_afbc_decoder(priv);
}

Result<> meson_drv_bind(device& dev)
{
    return meson_drv_bind_master(dev, Components::bound);
}

void meson_drv_unbind(device& dev)
{
    tear_down(*dev_get_drvdata<amlvpu_priv>(dev), Components::bound);
}

constexpr component_master_ops meson_drv_master_ops{.bind = meson_drv_bind, .unbind = meson_drv_unbind};

// Counts the available remotes and collects the HDMI transmitters among them. With a composite
// connector and a transmitter, outputs is 2 and match holds one component.
Result<> meson_drv_probe(platform_device& dev)
{
    component_match* match = nullptr;
    int outputs = 0;

    for (const device_node* endpoint : of_graph_endpoints(dev.of_node)) {
        const NodeRef remote = of_graph_get_remote_port_parent(endpoint);
        if (!remote || !of_device_is_available(remote.get()))
            continue;
        ++outputs;
        if (of_match_node(components_dev_match, remote.get())) {
            component_match_add(dev, match, component_compare_of, remote.get());
            dev_dbg(dev, "parent %pOF remote match add %pOF parent %s\n", static_cast<void*>(dev.of_node),
                    static_cast<void*>(remote.get()), dev_name(dev));
        }
    }

    // The probe succeeds with nothing bound. The driver data stays null, which remove, shutdown
    // and the sleep callbacks check for.
    if (outputs == 0)
        return {};
    // No transmitter to wait for, as on a board with only composite or DSI, so the device is built
    // within the probe.
    if (!match)
        return meson_drv_bind_master(dev, Components::none);
    dev_info(dev, "Queued %d outputs on vpu\n", outputs);
    // The bind callback runs once every component in the match has been added, which may be during
    // this call or later.
    return component_master_add_with_match(dev, meson_drv_master_ops, *match);
}

// Mirrors the choice made in the probe. Deleting a bound master calls meson_drv_unbind(), so
// tear_down() is called directly only where there was no master.
void meson_drv_remove(platform_device& dev)
{
    if (component_master_is_added(dev))
        component_master_del(dev, meson_drv_master_ops);
    else if (auto* priv = dev_get_drvdata<amlvpu_priv>(dev))
        tear_down(*priv, Components::none);
}

// Only stops polling and switches the outputs off. Nothing is freed, as the system is going down.
void meson_drv_shutdown(platform_device& dev)
{
    if (const auto* priv = dev_get_drvdata<amlvpu_priv>(dev)) {
        drm_kms_helper_poll_fini(*priv->drm);
        drm_atomic_helper_shutdown(*priv->drm);
    }
}

Result<> meson_drv_pm_suspend(device& dev)
{
    const auto* priv = dev_get_drvdata<amlvpu_priv>(dev);
    return priv ? drm_mode_config_helper_suspend(*priv->drm) : Result<>{};
}

// The registers are set up anew before the helper restores the state saved at suspend, because
// that commit builds on them.
Result<> meson_drv_pm_resume(device& dev)
{
    auto* priv = dev_get_drvdata<amlvpu_priv>(dev);
    if (!priv)
        return {};
    // The decoder kept its memory, the want of which is all that it can fail for.
    std::ignore = init_hardware(*priv);
    return drm_mode_config_helper_resume(*priv->drm);
}

constexpr dev_pm_ops meson_drv_pm_ops = system_sleep_pm_ops(meson_drv_pm_suspend, meson_drv_pm_resume);

constexpr platform_driver amlvpu_platform_driver{
    .driver = {.name = "amlvpu", .of_match_table = dt_match, .pm = &meson_drv_pm_ops},
    .probe = meson_drv_probe,
    .remove = meson_drv_remove,
    .shutdown = meson_drv_shutdown,
};

Result<> amlvpu_platform_driver_init()
{
    // True when the kernel was told to keep to the firmware's display, as with nomodeset. The
    // driver is then not registered at all.
    if (video_firmware_drivers_only())
        return Error::enodev;
    return platform_driver_register(amlvpu_platform_driver);
}

} // namespace

MODULE(.description = "Amlogic Meson DRM driver", .init = amlvpu_platform_driver_init,
       .exit = platform_driver_exit<amlvpu_platform_driver>, .of_aliases = dt_match);

} // namespace vestrel::kernel::meson
