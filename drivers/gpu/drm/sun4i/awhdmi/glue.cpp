// The HDMI glue: powers the transmitter, and hands it to its library with an encoder and the PHY.

#include "base/scope_guard.h"
#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awhdmi/phy.h"
#include "drivers/gpu/drm/sun4i/display_engine.h"
#include "drivers/gpu/drm/sun4i/timing_mux.h"
#include "platform/include/component.h"
#include "platform/include/regulator.h"

namespace vestrel::kernel::sun4i {
namespace {

// Connects the HDMI transmitter library to the display driver as a component. Binding finds the
// CRTCs that can feed it, powers the transmitter, starts the PHY that a separate platform driver
// has probed, then sets up an encoder and binds the library; unbinding takes down the library, the
// PHY and the power. The encoder callback reaches the shared object from the encoder embedded in
// it, and unbind through driver_data. Until binding succeeds, locals and scope guards own what has
// been started.
struct sun8i_dw_hdmi_quirks {
    decltype(dw_hdmi_plat_data::mode_valid) mode_valid;
    bool use_drm_infoframe;
};

// power_up fills the fields from first to last, and unbind releases them from last to first.
struct TransmitterPower {
    EnabledSupply hvcc;
    OutOfReset reset;
    RunningClock tmds;
};

struct sun8i_dw_hdmi {
    clk* tmds_clock;
    device* dev;
    dw_hdmi* transmitter;
    drm_encoder encoder;
    sun8i_hdmi_phy* phy;
    dw_hdmi_plat_data plat_data;
    const sun8i_dw_hdmi_quirks* quirks;
    TransmitterPower power;
};

drm_mode_status sun8i_dw_hdmi_mode_valid_a83t(dw_hdmi&, void*, const drm_display_info&,
                                              const drm_display_mode& mode)
{
    // The clock is in kHz, so the limit is 297 MHz, and exactly 297000 is still accepted.
    return mode.clock > 297'000 ? MODE_CLOCK_HIGH : MODE_OK;
}

drm_mode_status sun8i_dw_hdmi_mode_valid_h6(dw_hdmi&, void*, const drm_display_info&,
                                            const drm_display_mode& mode)
{
    return mode.clock > 594'000 ? MODE_CLOCK_HIGH : MODE_OK;
}

// The TMDS clock follows the pixel clock: a crtc_clock of 148500 asks for 148500000 Hz. A refused
// rate is dropped, since this callback has no way to report it.
void sun8i_dw_hdmi_encoder_mode_set(drm_encoder& encoder, const drm_display_mode& mode,
                                    const drm_display_mode&)
{
    std::ignore =
        clk_set_rate(container_of(encoder, &sun8i_dw_hdmi::encoder).tmds_clock, hz_from_khz(mode.crtc_clock));
}

constexpr drm_encoder_helper_funcs encoder_helper_funcs{.mode_set = sun8i_dw_hdmi_encoder_mode_set};

/// Behind a TCON TOP, these are the CRTCs of all the timing controllers that it can switch to HDMI.
u32 find_possible_crtcs(const drm_device& drm, const device_node* node)
{
    const NodeRef source = of_graph_get_remote_node(node, input_port, of_graph_any);
    if (!source)
        return 0;
    if (!node_is_tcon_top(source.get()))
        return drm_of_find_possible_crtcs(drm, node);

    const NodeRef port = of_graph_get_port_by_id(source.get(), tcon_top_port::hdmi_input);
    // Endpoints without a remote port add nothing, and a mask still at 0 at the end makes bind
    // defer.
    u32 crtcs = 0;
    for (const device_node* endpoint : of_children(port.get())) {
        if (const NodeRef remote_port = of_graph_get_remote_port(endpoint))
            crtcs |= drm_of_crtc_port_mask(drm, remote_port.get());
    }
    return crtcs;
}

Result<TransmitterPower> power_up(sun8i_dw_hdmi& hdmi)
{
    device& dev = *hdmi.dev;
    reset_control* reset =
        TRY_PROBE(devm_reset_control_get_exclusive(dev, "ctrl"), dev, "Could not get ctrl reset control\n");
    // Kept in the object, unlike the reset and the regulator, because mode_set changes its rate
    // later.
    hdmi.tmds_clock = TRY_PROBE(devm_clk_get(dev, "tmds"), dev, "Couldn't get the tmds clock\n");
    regulator* hvcc = TRY_PROBE(devm_regulator_get(dev, "hvcc"), dev, "Couldn't get regulator\n");

    // The lookups come first, so a missing resource fails before anything is switched on. If a
    // later enable fails, the handles gathered so far are dropped with this local.
    TransmitterPower power;
    power.hvcc = TRY_LOG(regulator_enable(hvcc), dev, "Failed to enable regulator\n");
    power.reset = TRY_LOG(reset_control_deassert(reset), dev, "Could not deassert ctrl reset control\n");
    power.tmds = TRY_LOG(clk_prepare_enable(hdmi.tmds_clock), dev, "Could not enable tmds clock\n");
    return power;
}

Result<> sun8i_hdmi_phy_get(sun8i_dw_hdmi& hdmi, const device_node* node)
{
    const DeviceRef dev = of_find_device_by_node(node);
    // Null driver data means that the PHY has not finished its probe. That and a device not yet
    // created are both answered with a deferral, so that binding is tried again.
    hdmi.phy = dev ? dev_get_drvdata<sun8i_hdmi_phy>(*dev) : nullptr;
    if (!hdmi.phy)
        return Error::eprobe_defer;
    // The object goes with the PHY's driver, which is no component and so would not take the display down.
    return devm_device_link_add(*hdmi.dev, *dev);
}

Result<> start_phy(sun8i_dw_hdmi& hdmi)
{
    const NodeRef node = of_parse_phandle(hdmi.dev->of_node, "phys");
    if (!node) {
        dev_err(*hdmi.dev, "Can't found PHY phandle\n");
        return Error::einval;
    }
    TRY_LOG(sun8i_hdmi_phy_get(hdmi, node.get()), *hdmi.dev, "Couldn't get the HDMI PHY\n");
    return sun8i_hdmi_phy_init(*hdmi.phy);
}

Result<> bind_transmitter(sun8i_dw_hdmi& hdmi, drm_device& drm, u32 possible_crtcs)
{
    hdmi.encoder.helper_private = &encoder_helper_funcs;
    TRY(drm_simple_encoder_init(drm, hdmi.encoder, EncoderType::tmds));
    // A failed dw_hdmi_bind leaves no transmitter to unbind, so the encoder set up above has to be
    // cleaned up here.
    ScopeGuard clean_up_encoder{[&] { drm_encoder_cleanup(hdmi.encoder); }};
    hdmi.encoder.possible_crtcs = possible_crtcs;

    hdmi.plat_data.mode_valid = hdmi.quirks->mode_valid;
    hdmi.plat_data.use_drm_infoframe = hdmi.quirks->use_drm_infoframe;
    sun8i_hdmi_phy_set_ops(*hdmi.phy, hdmi.plat_data);

    // unbind finds the object again through this pointer.
    hdmi.dev->driver_data = &hdmi;
    hdmi.transmitter = TRY(dw_hdmi_bind(*hdmi.dev, hdmi.encoder, hdmi.plat_data));
    clean_up_encoder.dismiss();
    return {};
}

Result<> sun8i_dw_hdmi_bind(device& dev, device&, void* data)
{
    auto& drm = *static_cast<drm_device*>(data);
    if (!dev.of_node)
        return Error::enodev;

    sun8i_dw_hdmi& hdmi = *TRY(devm_new<sun8i_dw_hdmi>(dev));
    hdmi.dev = &dev;
    hdmi.quirks = device_get_match_data<sun8i_dw_hdmi_quirks>(dev);

    // An empty mask can mean that the timing controllers have not registered yet. Checking it here
    // defers before anything is powered.
    const u32 possible_crtcs = find_possible_crtcs(drm, dev.of_node);
    if (!possible_crtcs)
        return Error::eprobe_defer;

    TransmitterPower power = TRY(power_up(hdmi));
    TRY(start_phy(hdmi));
    // Declared after power, so on failure it runs first and the PHY goes down while the
    // transmitter still has its supply and clock.
    ScopeGuard stop_phy{[&] { sun8i_hdmi_phy_deinit(*hdmi.phy); }};
    TRY(bind_transmitter(hdmi, drm, possible_crtcs));
    stop_phy.dismiss();

    // Moved over last: hdmi lives as long as the device's managed memory, whereas the local lets
    // go as soon as bind fails.
    hdmi.power = std::move(power);
    return {};
}

void sun8i_dw_hdmi_unbind(device& dev, device&, void*)
{
    sun8i_dw_hdmi& hdmi = *dev_get_drvdata<sun8i_dw_hdmi>(dev);
    // The library was given the PHY's operations or tables and drives the transmitter, so it goes
    // before the PHY and the power.
    dw_hdmi_unbind(*hdmi.transmitter);
    sun8i_hdmi_phy_deinit(*hdmi.phy);
    hdmi.power.tmds.reset();
    hdmi.power.reset.reset();
    hdmi.power.hvcc.reset();
}

constexpr component_ops sun8i_dw_hdmi_ops{.bind = sun8i_dw_hdmi_bind, .unbind = sun8i_dw_hdmi_unbind};
constexpr auto sun8i_dw_hdmi_probe = component_probe<sun8i_dw_hdmi_ops, platform_device>;
constexpr auto sun8i_dw_hdmi_remove = component_remove<sun8i_dw_hdmi_ops, platform_device>;

constexpr sun8i_dw_hdmi_quirks sun8i_a83t_quirks{.mode_valid = sun8i_dw_hdmi_mode_valid_a83t,
                                                 .use_drm_infoframe = false};
constexpr sun8i_dw_hdmi_quirks sun50i_h6_quirks{.mode_valid = sun8i_dw_hdmi_mode_valid_h6,
                                                .use_drm_infoframe = true};

constexpr of_device_id sun8i_dw_hdmi_dt_ids[] = {
    {"allwinner,sun8i-a83t-dw-hdmi", &sun8i_a83t_quirks},
    {"allwinner,sun50i-h6-dw-hdmi", &sun50i_h6_quirks},
};

constexpr platform_driver sun8i_dw_hdmi_pltfm_driver{
    .driver = {.name = "sun8i-dw-hdmi", .of_match_table = sun8i_dw_hdmi_dt_ids},
    .probe = sun8i_dw_hdmi_probe,
    .remove = sun8i_dw_hdmi_remove,
};

Result<> register_drivers()
{
    TRY(platform_driver_register(sun8i_dw_hdmi_pltfm_driver));
    ScopeGuard unregister_glue{[] { platform_driver_unregister(sun8i_dw_hdmi_pltfm_driver); }};
    // The glue may be registered first because it defers until the PHY has probed. If this
    // registration fails, the guard takes the glue out again.
    TRY(platform_driver_register(sun8i_hdmi_phy_driver));
    unregister_glue.dismiss();
    return {};
}

void unregister_drivers()
{
    // The glue uses the PHY, so its driver goes first.
    platform_driver_unregister(sun8i_dw_hdmi_pltfm_driver);
    platform_driver_unregister(sun8i_hdmi_phy_driver);
}

} // namespace

MODULE(.description = "Allwinner HDMI glue and PHY", .init = register_drivers, .exit = unregister_drivers,
       .of_aliases = sun8i_dw_hdmi_dt_ids);

} // namespace vestrel::kernel::sun4i
