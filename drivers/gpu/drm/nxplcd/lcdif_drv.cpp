// The module nxplcd: the LCDIF display controller of the i.MX8MP and i.MX93 as a DRM device.
#include "drivers/gpu/drm/nxplcd/lcdif_drv.h"

#include "base/scope_guard.h"
#include "drivers/gpu/drm/nxplcd/registers.h"
#include "platform/include/interrupt.h"
#include "platform/include/module.h"
#include "platform/include/outside/drm_dma_helper.h"
#include "platform/include/platform_device.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/video.h"

namespace vestrel::kernel::lcdif {

namespace {

// Brings one controller up as a DRM device and takes it down again. Probe stores the DRM device as
// the driver data and the private state in its dev_private, and the later callbacks follow those
// two links back. Loading maps the registers, gets the clocks, builds the plane, CRTC and outputs,
// and then installs the interrupt, whose handler counts vblanks and sends the held flip events.
// The clocks are started and stopped by the runtime PM and system sleep callbacks, so commits
// reach the hardware through a usage reference.
constexpr unsigned address_bits = 36;
constexpr u32 min_size = 120;
constexpr u32 max_size = 65535;

// Buffers come from the DMA helpers because the scanout code programs one start address and one
// pitch, so a buffer has to be contiguous as the device sees it.
constexpr drm_driver lcdif_driver{
    .driver_features = DRIVER_GEM | DRIVER_MODESET | DRIVER_ATOMIC,
    .name = "nxplcd",
    .desc = "i.MX LCDIF Controller DRM",
    .dumb_create = drm_gem_dma_dumb_create,
    .gem_prime_import_sg_table = drm_gem_dma_prime_import_sg_table,
    .fbdev_probe = drm_fbdev_dma_driver_fbdev_probe,
};

constexpr drm_mode_config_funcs lcdif_mode_config_funcs{
    .fb_create = drm_gem_fb_create,
    .atomic_check = drm_atomic_helper_check,
    .atomic_commit = drm_atomic_helper_commit,
};

// This commit tail enables the CRTC before it updates planes, so the clocks are already running
// when the plane's address is written.
constexpr drm_mode_config_helper_funcs lcdif_mode_config_helpers{
    .atomic_commit_tail = drm_atomic_helper_commit_tail_rpm,
};

constexpr drm_encoder_funcs lcdif_encoder_funcs{.destroy = drm_encoder_cleanup};

drm_device& drm_of(const device& dev)
{
    return *dev_get_drvdata<drm_device>(dev);
}

// Runs with the DRM device as its cookie. A status of zero means that the interrupt came from
// elsewhere.
irqreturn_t lcdif_irq_handler(int, void* cookie)
{
    lcdif_drm_private& lcdif = lcdif_of(*static_cast<drm_device*>(cookie));
    const u32 status = lcdif.regs.read(interrupt::status);
    if (!status)
        return IRQ_NONE;

    if (interrupt::vblank.from(status)) {
        // A vblank whose frame did not latch the layer shows the old registers, and is not counted.
        const HeldFlipEvent::Due due = lcdif.event.due(lcdif.crtc);
        // If the shadow load is still pending at this vblank, the held event stays where it is and
        // the next vblank looks again. The count is advanced before the event goes out, so that
        // the event reports the new count.
        if (due.frame_taken) {
            drm_crtc_handle_vblank(lcdif.crtc);
            lcdif.event.send_due(lcdif.crtc, due);
        }
    }
    // Writing back the value that was read acknowledges just the bits handled here; one raised
    // since the read stays set and interrupts again.
    lcdif.regs.write(interrupt::status, status);
    return IRQ_HANDLED;
}

// Looks the clocks up without starting them; lcdif_rpm_resume does that.
Result<> get_clocks(device& dev, lcdif_drm_private& lcdif)
{
    lcdif.pix.handle = TRY_PROBE(devm_clk_get(dev, "pix"), dev, "Failed to get pix clock\n");
    lcdif.axi.handle = TRY_PROBE(devm_clk_get(dev, "axi"), dev, "Failed to get axi clock\n");
    lcdif.disp_axi.handle = TRY_PROBE(devm_clk_get(dev, "disp_axi"), dev, "Failed to get disp_axi clock\n");
    return {};
}

// Builds one encoder, bridge and connector chain. The encoder's mask needs the CRTC to exist
// already, and the bridge is told to make no connector because drm_bridge_connector_init makes one
// for the whole chain afterwards.
Result<> create_output(device& dev, lcdif_drm_private& lcdif, u32 id)
{
    drm_device& drm = *lcdif.drm;
    drm_bridge& bridge = *TRY_PROBE(devm_drm_of_get_bridge(dev, dev.of_node, 0, static_cast<int>(id)), dev,
                                    "Failed to get bridge for endpoint%u\n", id);
    drm_encoder& encoder =
        *TRY_PROBE(devm_new<drm_encoder>(dev), dev, "Failed to allocate encoder for endpoint%u\n", id);
    encoder.possible_crtcs = lcdif.crtc.mask();
    TRY_PROBE(drm_encoder_init(drm, encoder, lcdif_encoder_funcs, EncoderType::none), dev,
              "Failed to initialize encoder for endpoint%u\n", id);
    TRY_PROBE(drm_bridge_attach(encoder, bridge, nullptr, DRM_BRIDGE_ATTACH_NO_CONNECTOR), dev,
              "Failed to attach bridge for endpoint%u\n", id);
    TRY_PROBE(drm_bridge_connector_init(drm, encoder), dev,
              "Failed to init bridge_connector for endpoint%u\n", id);
    return {};
}

// Endpoints whose remote device is disabled are passed over, so a board with two endpoints and one
// disabled panel gets one output. An error at one endpoint ends the whole load.
Result<> create_outputs(device& dev, lcdif_drm_private& lcdif)
{
    for (device_node* endpoint : of_graph_endpoints(dev.of_node)) {
        if (!of_device_is_available(of_graph_get_remote_port_parent(endpoint).get()))
            continue;
        const of_endpoint parsed = TRY_PROBE(of_graph_parse_endpoint(endpoint), dev,
                                             "Failed to parse endpoint %pOF\n", static_cast<void*>(endpoint));
        TRY(create_output(dev, lcdif, parsed.id));
    }
    return {};
}

// The order matters: the mode config has to exist before objects are added to it, and num_crtc is
// right for drm_vblank_init only once lcdif_kms_init has added the CRTC. The reset at the end
// gives every object its first state, so it has to follow the last of them.
Result<> create_pipeline(device& dev, lcdif_drm_private& lcdif)
{
    drm_device& drm = *lcdif.drm;
    TRY_LOG(drmm_mode_config_init(drm), dev, "Failed to initialize mode config\n");
    TRY_LOG(lcdif_kms_init(lcdif), dev, "Failed to initialize KMS pipeline\n");
    TRY_LOG(drm_vblank_init(drm, drm.mode_config.num_crtc), dev, "Failed to initialise vblank\n");
    // Vblanks start switched off, and lcdif_crtc_atomic_enable turns them on once the scanout
    // runs.
    drm_crtc_vblank_off(lcdif.crtc);
    TRY_PROBE(create_outputs(dev, lcdif), dev, "Cannot connect bridge\n");

    drm_mode_config& config = drm.mode_config;
    config.min_width = config.min_height = min_size;
    config.max_width = config.max_height = max_size;
    config.funcs = &lcdif_mode_config_funcs;
    config.helper_private = &lcdif_mode_config_helpers;
    drm_mode_config_reset(drm);
    return {};
}

// A failure here returns without lcdif_unload, so polling and runtime PM are switched on after the
// last step that can fail.
Result<> lcdif_load(device& dev, lcdif_drm_private& lcdif)
{
    drm_device& drm = *lcdif.drm;
    lcdif.regs = TRY(devm_platform_ioremap_resource(dev, 0));
    TRY(get_clocks(dev, lcdif));
    dev.driver_data = &drm;
    // 36 bits is what the two address registers take: 32 in the low one and bits 35 to 32 in the
    // high one.
    TRY(dma_set_mask(dev, address_bits));
    std::ignore = dma_set_coherent_mask(dev, address_bits);

    TRY(create_pipeline(dev, lcdif));

    // The handler uses the CRTC and its held event, so the interrupt is requested after the
    // pipeline is built.
    lcdif.irq = TRY(platform_get_irq(dev, 0));
    const IrqRequest request{
        .handler = lcdif_irq_handler, .flags = IRQF_COND_ONESHOT, .name = drm.driver->name, .cookie = &drm};
    TRY_LOG(devm_request_threaded_irq(dev, lcdif.irq, request), dev, "Failed to install IRQ handler\n");

    drm_kms_helper_poll_init(drm);
    drm_helper_hpd_irq_event(drm);
    pm_runtime_enable(dev);
    return {};
}

void lcdif_unload(device& dev, lcdif_drm_private& lcdif)
{
    drm_device& drm = *lcdif.drm;
    // Turning vblanks off can write the interrupt registers, so the clocks are held until that is
    // done.
    std::ignore = pm_runtime_get_sync(dev);
    drm_crtc_vblank_off(lcdif.crtc);
    drm_kms_helper_poll_fini(drm);
    pm_runtime_put_sync(dev);
    pm_runtime_disable(dev);

    // The handler finds everything through the DRM device.
    devm_free_irq(dev, lcdif.irq, &drm);
    // The reference goes last, since drm above refers to the very device that this may free.
    drm.dev_private = nullptr;
    lcdif.drm.reset();
}

Result<> lcdif_probe(platform_device& dev)
{
    DrmRef allocated = TRY(drm_dev_alloc(lcdif_driver, dev));
    drm_device& drm = *allocated;
    lcdif_drm_private& lcdif = *TRY(devm_new<lcdif_drm_private>(dev));
    lcdif.drm = std::move(allocated);
    drm.dev_private = &lcdif;
    TRY(lcdif_load(dev, lcdif));
    // Armed after the load has succeeded, because unloading frees an interrupt and disables
    // runtime PM that a failed load may not have set up.
    ScopeGuard unload{[&] { lcdif_unload(dev, lcdif); }};
    TRY(drm_dev_register(drm));
    unload.dismiss();
    drm_client_setup(drm);
    return {};
}

// Unregistering first keeps new users out. The outputs are then switched off while interrupt and
// clocks still work, and the rest is taken apart after that.
void lcdif_remove(platform_device& dev)
{
    drm_device& drm = drm_of(dev);
    drm_dev_unregister(drm);
    drm_atomic_helper_shutdown(drm);
    lcdif_unload(dev, lcdif_of(drm));
}

void lcdif_shutdown(platform_device& dev)
{
    drm_atomic_helper_shutdown(drm_of(dev));
}

// The pixel clock goes first, so is_clocked() turns false before the bus clocks stop.
Result<> lcdif_rpm_suspend(device& dev)
{
    lcdif_drm_private& lcdif = lcdif_of(drm_of(dev));
    lcdif.pix.running.reset();
    lcdif.disp_axi.running.reset();
    lcdif.axi.running.reset();
    return {};
}

// All or nothing: the first two clocks are held in locals, so if the pixel clock fails to start
// they stop again on return and the private state is unchanged. As the pixel clock starts last,
// is_clocked() implies that all three run.
Result<> lcdif_rpm_resume(device& dev)
{
    lcdif_drm_private& lcdif = lcdif_of(drm_of(dev));
    RunningClock axi = TRY(clk_prepare_enable(lcdif.axi.handle));
    RunningClock disp_axi = TRY(clk_prepare_enable(lcdif.disp_axi.handle));
    lcdif.pix.running = TRY(clk_prepare_enable(lcdif.pix.handle));
    lcdif.disp_axi.running = std::move(disp_axi);
    lcdif.axi.running = std::move(axi);
    return {};
}

/// System sleep holds a usage reference, so switching the outputs off does not stop the clocks by itself.
Result<> lcdif_suspend(device& dev)
{
    // Switching the outputs off still writes registers, so it comes before the clocks are stopped.
    // If runtime PM has already suspended the device, there is nothing left to stop.
    TRY(drm_mode_config_helper_suspend(drm_of(dev)));
    return pm_runtime_status_suspended(dev) ? Result<>{} : lcdif_rpm_suspend(dev);
}

Result<> lcdif_resume(device& dev)
{
    // Even without clocks the device has to leave its sleep, so that a later mode set can try them again.
    const Result<> clocked = pm_runtime_status_suspended(dev) ? Result<>{} : lcdif_rpm_resume(dev);
    // Restores the saved outputs, which needs the clocks started above. An error here is returned
    // in preference to the one from the clocks.
    TRY(drm_mode_config_helper_resume(drm_of(dev)));
    return clocked;
}

constexpr dev_pm_ops lcdif_pm_ops =
    system_sleep_pm_ops(lcdif_suspend, lcdif_resume, lcdif_rpm_suspend, lcdif_rpm_resume);

constexpr of_device_id lcdif_dt_ids[] = {{"fsl,imx8mp-lcdif"}, {"fsl,imx93-lcdif"}};

constexpr platform_driver lcdif_platform_driver{
    .driver = {.name = "nxplcd", .of_match_table = lcdif_dt_ids, .pm = &lcdif_pm_ops},
    .probe = lcdif_probe,
    .remove = lcdif_remove,
    .shutdown = lcdif_shutdown,
};

// When the kernel is told to use firmware display drivers only, the module declines to load.
Result<> lcdif_platform_driver_init()
{
    return video_firmware_drivers_only() ? Error::enodev : platform_driver_register(lcdif_platform_driver);
}

} // namespace

MODULE(.description = "i.MX LCDIF display controller driver", .init = lcdif_platform_driver_init,
       .exit = platform_driver_exit<lcdif_platform_driver>, .of_aliases = lcdif_dt_ids);

} // namespace vestrel::kernel::lcdif
