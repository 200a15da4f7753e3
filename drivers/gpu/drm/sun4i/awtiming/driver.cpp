// The timing controller as a component: its resources, its interrupt, and the DRM objects that it makes.

#include "base/scope_guard.h"
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"
#include "platform/include/component.h"
#include "platform/include/drm/panel.h"
#include "platform/include/interrupt.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel::sun4i {
namespace {

// Brings up a timing controller once the engine that feeds it is bound, and makes its CRTC and
// panel output. Binding runs from resets through LVDS resources, clocks and registers to the dot
// clock, interrupt, CRTC and output, each step relying on the ones before it. Scope guards undo
// what the device's managed resources do not cover. Once bound, the interrupt handler drives
// vblank counting and the sending of flip events, and the controller is found through the master's
// list.
enum class Lvds { unusable, usable };

irqreturn_t awtiming_handler(int, void* cookie)
{
    auto& tcon = *static_cast<awtiming_dev*>(cookie);
    // The bits are tested before anything else is touched, so an interrupt without a vblank is
    // reported as not ours.
    if (!(tcon.regs->read(interrupts::reg) & interrupts::vblank_status))
        return IRQ_NONE;

    sun4i_crtc& crtc = *tcon.crtc;
    // due() acknowledges the frame together with its look at the event, so that a flush can tell whether
    // this frame began before it.
    const HeldFlipEvent::Due due = crtc.event.due(crtc);
    // Advances the vblank count, so the event sent after it carries the number of this frame.
    drm_crtc_handle_vblank(crtc);
    crtc.event.send_due(crtc, due);
    tcon.crtc->engine->notify<&display_engine_ops::vblank_hook>();
    return IRQ_HANDLED;
}

Result<> reset_controller(awtiming_dev& tcon)
{
    device& dev = *tcon.dev;
    tcon.lcd_reset =
        TRY_LOG(devm_reset_control_get_exclusive(dev, "lcd"), dev, "Couldn't get our reset line\n");
    if (tcon.quirks->needs_edp_reset) {
        reset_control* edp =
            TRY_LOG(devm_reset_control_get_shared(dev, "edp"), dev, "Couldn't get edp reset line\n");
        // The line is shared and so counted: it has to be given back with the device's other resources.
        TRY(devm_adopt(dev, TRY_LOG(reset_control_deassert(edp), dev, "Couldn't deassert edp reset line\n")));
    }
    // The line is pulsed only after the eDP line, where there is one, has been released.
    TRY_LOG(reset_control_reset(tcon.lcd_reset), dev, "Couldn't deassert our reset line\n");
    return {};
}

/// Older devicetrees lack what LVDS needs, and the other outputs have to go on working with them.
Result<Lvds> prepare_lvds(awtiming_dev& tcon)
{
    device& dev = *tcon.dev;
    // Controllers without LVDS return before any lookup, so they neither need the properties nor
    // see the warnings below.
    if (!tcon.quirks->supports_lvds)
        return Lvds::unusable;

    tcon.lvds_reset =
        TRY_LOG(devm_reset_control_get_optional_exclusive(dev, "lvds"), dev, "Couldn't get our reset line\n");
    std::ignore = reset_control_reset(tcon.lvds_reset);

    if (tcon.quirks->has_lvds_alt) {
        // Only a clock that is not listed counts as missing. Any other failure, such as a provider
        // that is not ready yet, is passed on so that LVDS is not written off too early.
        if (const auto pll = devm_clk_get(dev, "lvds-alt"); pll.error() != Error::enoent)
            tcon.lvds_pll = TRY_LOG(pll, dev, "Couldn't get the LVDS PLL\n");
    }

    // The reset line is required, the PLL only where the quirks ask for one. A devicetree without
    // the reset line leaves a null here and ends in the warnings.
    if (tcon.lvds_reset && (tcon.lvds_pll || !tcon.quirks->has_lvds_alt))
        return Lvds::usable;
    dev_warn(dev, "Missing LVDS properties, Please upgrade your DT\n");
    dev_warn(dev, "LVDS output disabled\n");
    return Lvds::unusable;
}

Result<> init_clocks(awtiming_dev& tcon)
{
    device& dev = *tcon.dev;
    tcon.bus_clock = TRY_LOG(devm_clk_get_enabled(dev, "ahb"), dev, "Couldn't get the TCON bus clock\n");
    if (tcon.quirks->has_channel_0)
        tcon.channel0_clock =
            TRY_LOG(devm_clk_get_enabled(dev, "tcon-ch0"), dev, "Couldn't get the TCON channel 0 clock\n");
    // Unlike the bus and channel 0 clocks, this one is only looked up here, not enabled.
    if (tcon.quirks->has_channel_1)
        tcon.channel1_clock =
            TRY_LOG(devm_clk_get(dev, "tcon-ch1"), dev, "Couldn't get the TCON channel 1 clock\n");
    return {};
}

Result<regmap*> create_regmap(device& dev)
{
    return devm_regmap_init_mmio(dev, TRY(devm_platform_ioremap_resource(dev, 0)),
                                 {.max_register = last_register});
}

Result<> init_registers(awtiming_dev& tcon)
{
    static constexpr RegisterWrite all_off[] = {
        {global_control::reg, 0},
        {interrupts::reg, 0},
        {cleared_at_bind, 0},
        {channel0::io_tristate, tristate::all_pins},
        {channel1::io_tristate, tristate::all_pins},
    };
    tcon.regs = TRY_LOG(create_regmap(*tcon.dev), *tcon.dev, "Couldn't create the TCON regmap\n");
    // Clears whatever state the registers were left in: controller and interrupts off, and the
    // pins of both channels undriven until an output is set up.
    tcon.regs->write(all_off);
    return {};
}

Result<> init_interrupt(awtiming_dev& tcon)
{
    device& dev = *tcon.dev;
    const int irq = TRY(platform_get_irq(dev, 0));
    TRY_LOG(devm_request_threaded_irq(dev, irq,
                                      {.handler = awtiming_handler, .name = dev_name(dev), .cookie = &tcon}),
            dev, "Couldn't request the IRQ\n");
    return {};
}

Result<> create_panel_output(awtiming_dev& tcon, Lvds lvds)
{
    const NodeRef sink = of_graph_get_remote_node(tcon.dev->of_node, output_port, panel_endpoint);
    if (!of_device_is_compatible(sink.get(), "panel-lvds"))
        return sun4i_rgb_init(*tcon.drm, tcon);
    // The panel's own node decides between the two outputs. An LVDS panel without the LVDS
    // resources fails the bind instead of being driven as RGB.
    return lvds == Lvds::usable ? sun4i_lvds_init(*tcon.drm, tcon) : Error::einval;
}

Result<> start_controller(awtiming_dev& tcon, display_engine& engine, Lvds lvds)
{
    device& dev = *tcon.dev;
    TRY_LOG(init_clocks(tcon), dev, "Couldn't init our TCON clocks\n");
    TRY_LOG(init_registers(tcon), dev, "Couldn't init our TCON regmap\n");

    // Needs the registers and the channel 0 clock from the two calls above, as its registers live
    // in this block and its parent is that clock.
    if (tcon.quirks->has_channel_0)
        TRY_LOG(sun4i_dclk_create(dev, tcon), dev, "Couldn't create our TCON dot clock\n");
    // Set even without channel 0, where the handle is still empty and there is nothing to free.
    ScopeGuard free_dot_clock{[&] { sun4i_dclk_free(tcon); }};

    // The handler uses tcon.crtc, which is set only on the next line. init_registers() has to come
    // first, since it turns the interrupts off.
    TRY_LOG(init_interrupt(tcon), dev, "Couldn't init our TCON interrupts\n");
    // Comes before the panel output, whose encoder has to be matched with an existing CRTC.
    tcon.crtc = TRY_LOG(sun4i_crtc_init(*tcon.drm, engine, tcon), dev, "Couldn't create our CRTC\n");
    if (tcon.quirks->has_channel_0)
        TRY(create_panel_output(tcon, lvds));

    if (tcon.quirks->needs_engine_mux) {
        // tcon.id is the engine's own id, so both channels are pointed at the engine that was
        // matched in the bind.
        tcon.regs->update(channel0::control, channel0::engine(tcon.id));
        tcon.regs->update(channel1::control, channel1::engine(tcon.id));
    }
    free_dot_clock.dismiss();
    return {};
}

Result<> awtiming_bind(device& dev, device&, void* data)
{
    auto& drm = *static_cast<drm_device*>(data);
    display_engine* engine = awtiming_find_engine(master_of(drm), dev.of_node);
    if (!engine) {
        dev_err(dev, "Couldn't find matching engine\n");
        // The engine may simply not be bound yet, so the bind is tried again later instead of
        // failing for good.
        return Error::eprobe_defer;
    }

    awtiming_dev& tcon = *TRY(devm_new<awtiming_dev>(dev));
    dev.driver_data = &tcon;
    tcon.dev = &dev;
    tcon.drm = &drm;
    tcon.id = engine->id;
    tcon.quirks = device_get_match_data<awtiming_quirks>(dev);

    TRY(reset_controller(tcon));
    const Lvds lvds = TRY(prepare_lvds(tcon));
    // If any step of start_controller() fails, the controller goes back into reset.
    ScopeGuard back_into_reset{[&] { reset_control_assert(tcon.lcd_reset); }};
    TRY(start_controller(tcon, *engine, lvds));
    back_into_reset.dismiss();

    // Done last, so the master's list only ever gains controllers that came up completely.
    master_of(drm).tcon_list.push_back(tcon);
    return {};
}

void awtiming_unbind(device& dev, device&, void*)
{
    awtiming_dev& tcon = *dev_get_drvdata<awtiming_dev>(dev);
    // Leaves the master's list before anything is torn down, so that nobody finds a
    // half-dismantled controller there.
    tcon.link.unlink();
    sun4i_dclk_free(tcon);
}

constexpr component_ops awtiming_ops{.bind = awtiming_bind, .unbind = awtiming_unbind};
constexpr auto awtiming_remove = component_remove<awtiming_ops, platform_device>;

/// The bind would take a panel whose driver is not there yet for no panel at all, so the probe waits for it.
Result<> awtiming_probe(platform_device& dev)
{
    // Only a panel that is still to come holds up the probe. Other errors, such as no panel being
    // described, are ignored here, and controllers without channel 0 skip the lookup.
    if (device_get_match_data<awtiming_quirks>(dev)->has_channel_0 &&
        drm_of_find_panel_or_bridge(dev.of_node, output_port, panel_endpoint).error() == Error::eprobe_defer)
        return Error::eprobe_defer;
    return component_add(dev, awtiming_ops);
}

constexpr platform_driver awtiming_platform_driver{
    .driver = {.name = "awtiming", .of_match_table = awtiming_of_table},
    .probe = awtiming_probe,
    .remove = awtiming_remove,
};

} // namespace

MODULE(.description = "Allwinner timing controller", .init = platform_driver_init<awtiming_platform_driver>,
       .exit = platform_driver_exit<awtiming_platform_driver>, .of_aliases = awtiming_of_table);

} // namespace vestrel::kernel::sun4i
