// The RGB and LVDS outputs of channel 0: an encoder, and behind it a panel's connector or a bridge.

#include "base/scope_guard.h"
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"
#include "platform/include/drm/panel.h"

namespace vestrel::kernel::sun4i {
namespace {

/// All that sets the two outputs apart.
struct OutputKind {
    const char* title;
    const char* name;
    EncoderType encoder_type;
    ConnectorType connector_type;
    const drm_encoder_helper_funcs& encoder_helpers;
    const drm_connector_helper_funcs& connector_helpers;
    const drm_connector_funcs& connector_funcs;
};

/// The connector exists only for a panel; a bridge brings its own.
struct PanelOutput {
    // Both members sit inside the struct by value, because output_of() and sun4i_rgb_get_modes()
    // compute the address of the whole output from the address of one of them.
    drm_connector connector;
    drm_encoder encoder;
    // Moved in by init_output() before the encoder is set up; the enable, disable and mode
    // callbacks read it from here later on.
    PanelOrBridge sink;
};

// The RGB output alone needs its controller after set-up: sun4i_rgb_mode_valid() tries a mode's
// rate on that controller's dot clock.
struct sun4i_rgb : PanelOutput {
    awtiming_dev* tcon;
};

using sun4i_lvds = PanelOutput;

// Works only for an encoder embedded in a PanelOutput, as those that init_output() registers are;
// for another encoder the computed address would be meaningless.
PanelOutput& output_of(drm_encoder& encoder)
{
    return container_of(encoder, &PanelOutput::encoder);
}

// Reached through a connector, which init_output() sets up only in its panel branch, so the panel
// is there whenever this runs.
size_t sun4i_rgb_get_modes(drm_connector& connector)
{
    return drm_panel_get_modes(container_of(connector, &PanelOutput::connector).sink.panel.get(), connector);
}

constexpr auto sun4i_lvds_get_modes = sun4i_rgb_get_modes;

// Prepares before it enables, the order that DRM panels require. The encoder hook returns nothing,
// so the results of both calls are dropped.
void start_panel(drm_encoder& encoder)
{
    drm_panel* panel = output_of(encoder).sink.panel.get();
    std::ignore = drm_panel_atomic_prepare(panel);
    std::ignore = drm_panel_atomic_enable(panel);
}

// The mirror image of start_panel(): disable comes first, and only then is the panel unprepared.
void stop_panel(drm_encoder& encoder)
{
    drm_panel* panel = output_of(encoder).sink.panel.get();
    std::ignore = drm_panel_atomic_disable(panel);
    std::ignore = drm_panel_atomic_unprepare(panel);
}

void sun4i_rgb_encoder_enable(drm_encoder& encoder)
{
    pr_debug("Enabling RGB output\n");
    start_panel(encoder);
}

void sun4i_rgb_encoder_disable(drm_encoder& encoder)
{
    pr_debug("Disabling RGB output\n");
    stop_panel(encoder);
}

void sun4i_lvds_encoder_enable(drm_encoder& encoder)
{
    pr_debug("Enabling LVDS output\n");
    start_panel(encoder);
}

void sun4i_lvds_encoder_disable(drm_encoder& encoder)
{
    pr_debug("Disabling LVDS output\n");
    stop_panel(encoder);
}

/// The limits are the same on both axes; the verdicts are not.
struct AxisVerdicts {
    // The initialisers in sun4i_rgb_mode_valid() are positional, so a change of this order must be
    // made there too.
    drm_mode_status narrow_sync, wide_sync, empty, too_large;
};

// The first failed test decides, so a mode with neither sync nor size is reported as narrow sync.
// An axis with 1920 active, 44 sync and 2200 total passes. The vertical total is programmed in
// half lines, and even 2 * 4095 = 8190 fits its 13-bit field.
drm_mode_status check_axis(int active, int sync, int total, const AxisVerdicts& verdicts)
{
    if (sync == 0)
        return verdicts.narrow_sync;
    if (sync < 0 || sync > 1023)
        return verdicts.wide_sync;
    if (active == 0 || total == 0)
        return verdicts.empty;
    return active > 2047 || total > 4095 ? verdicts.too_large : MODE_OK;
}

/// A monitor behind a bridge can be relied on to follow a clock that is up to 0.5 % off.
drm_mode_status check_dot_clock(awtiming_dev& tcon, u64 rate)
{
    // Sets the divider range before the rate is rounded. The two fields are shared with mode
    // setting, where start_channel0() writes its own range before it sets the clock, so the next
    // mode on channel 0 replaces what is left here.
    tcon.dclk_min_div = 6;
    tcon.dclk_max_div = dot_clock::divider.max();
    const u64 rounded = clk_round_rate(tcon.dclk.get(), rate);
    // Multiplying before dividing keeps the precision, and 64 bits hold the product. For 148500000
    // Hz the accepted range is 147757500 to 149242500, both ends included.
    if (rounded < rate * 995 / 1000)
        return MODE_CLOCK_LOW;
    return rounded > rate * 1005 / 1000 ? MODE_CLOCK_HIGH : MODE_OK;
}

drm_mode_status sun4i_rgb_mode_valid(drm_encoder& encoder, const drm_display_mode& mode)
{
    constexpr AxisVerdicts horizontal{MODE_HSYNC_NARROW, MODE_HSYNC_WIDE, MODE_H_ILLEGAL, MODE_BAD_HVALUE};
    constexpr AxisVerdicts vertical{MODE_VSYNC_NARROW, MODE_VSYNC_WIDE, MODE_V_ILLEGAL, MODE_BAD_VVALUE};
    // The downcast holds because only the RGB helper table names this function, and
    // sun4i_rgb_init() allocates a sun4i_rgb for every encoder that gets that table.
    const auto& output = static_cast<sun4i_rgb&>(output_of(encoder));
    pr_debug("Validating modes...\n");

    drm_mode_status status =
        check_axis(mode.hdisplay, mode.hsync_end - mode.hsync_start, mode.htotal, horizontal);
    if (status != MODE_OK)
        return status;
    pr_debug("Horizontal parameters OK\n");

    status = check_axis(mode.vdisplay, mode.vsync_end - mode.vsync_start, mode.vtotal, vertical);
    if (status != MODE_OK)
        return status;
    pr_debug("Vertical parameters OK\n");

    // A panel's one mode says nothing of how far its clock may be off.
    if (output.sink.panel)
        pr_debug("RGB panel used, skipping clock rate checks\n");
    else if (output.sink.bridge)
        status = check_dot_clock(*output.tcon, mode.clock_hz());
    // With a panel, status still holds MODE_OK from the vertical check, so the trace appears
    // although no rate was tried.
    if (status == MODE_OK)
        pr_debug("Clock rate OK\n");
    return status;
}

// Only this table has a mode_valid hook; the LVDS table below leaves it out, so check_axis() and
// check_dot_clock() never see an LVDS mode.
constexpr drm_encoder_helper_funcs sun4i_rgb_enc_helper_funcs{
    .mode_valid = sun4i_rgb_mode_valid,
    .disable = sun4i_rgb_encoder_disable,
    .enable = sun4i_rgb_encoder_enable,
};
constexpr drm_encoder_helper_funcs sun4i_lvds_enc_helper_funcs{.disable = sun4i_lvds_encoder_disable,
                                                               .enable = sun4i_lvds_encoder_enable};

constexpr drm_connector_helper_funcs sun4i_rgb_con_helper_funcs{.get_modes = sun4i_rgb_get_modes};
constexpr drm_connector_helper_funcs sun4i_lvds_con_helper_funcs{.get_modes = sun4i_lvds_get_modes};
constexpr drm_connector_funcs sun4i_rgb_con_funcs = atomic_connector_funcs();
constexpr drm_connector_funcs sun4i_lvds_con_funcs = atomic_connector_funcs();

// The encoder type also picks the programming path: awtiming_mode_set() sends EncoderType::none to
// set_rgb_mode() and EncoderType::lvds to set_lvds_mode().
constexpr OutputKind rgb{
    .title = "RGB",
    .name = "rgb",
    .encoder_type = EncoderType::none,
    .connector_type = ConnectorType::unknown,
    .encoder_helpers = sun4i_rgb_enc_helper_funcs,
    .connector_helpers = sun4i_rgb_con_helper_funcs,
    .connector_funcs = sun4i_rgb_con_funcs,
};

constexpr OutputKind lvds{
    .title = "LVDS",
    .name = "lvds",
    .encoder_type = EncoderType::lvds,
    .connector_type = ConnectorType::lvds,
    .encoder_helpers = sun4i_lvds_enc_helper_funcs,
    .connector_helpers = sun4i_lvds_con_helper_funcs,
    .connector_funcs = sun4i_lvds_con_funcs,
};

// Expects tcon.crtc to be set already, since the encoder's CRTC mask comes from it. The kind must
// outlive the output, which keeps pointers into its tables; both kinds are constants of static
// duration.
Result<> init_output(drm_device& drm, const awtiming_dev& tcon, PanelOutput& output, const OutputKind& kind)
{
    const device& dev = *drm.dev;
    auto sink = drm_of_find_panel_or_bridge(tcon.dev->of_node, output_port, panel_endpoint);
    // A failed lookup counts as success: the caller sees no error, and neither encoder nor
    // connector is registered.
    if (!sink) {
        dev_info(dev, "No panel or bridge found... %s output disabled\n", kind.title);
        return {};
    }
    output.sink = *std::move(sink);

    output.encoder.helper_private = &kind.encoder_helpers;
    TRY_LOG(drm_simple_encoder_init(drm, output.encoder, kind.encoder_type), dev,
            "Couldn't initialise the %s encoder\n", kind.name);
    // From here on, each early return through TRY or TRY_LOG must undo the encoder's registration;
    // the guard does so until it is dismissed at the end.
    ScopeGuard clean_up_encoder{[&] { drm_encoder_cleanup(output.encoder); }};
    output.encoder.possible_crtcs = tcon.crtc->mask();

    if (output.sink.panel) {
        output.connector.helper_private = &kind.connector_helpers;
        TRY_LOG(drm_connector_init(drm, output.connector, kind.connector_funcs, kind.connector_type), dev,
                "Couldn't initialise the %s connector\n", kind.name);
        drm_connector_attach_encoder(output.connector, output.encoder);
    } else {
        // A null predecessor puts the bridge directly behind the encoder, and flags of 0 leave the
        // creation of the connector to the bridge.
        TRY(drm_bridge_attach(output.encoder, *output.sink.bridge, nullptr, 0));
    }
    clean_up_encoder.dismiss();
    return {};
}

} // namespace

Result<> sun4i_rgb_init(drm_device& drm, awtiming_dev& tcon)
{
    // The memory belongs to the DRM device and is released with it, so it stays allocated even if
    // no sink turns up.
    sun4i_rgb& output = *TRY(devm_new<sun4i_rgb>(*drm.dev));
    // Set before init_output() registers the encoder, because the mode check dereferences it for a
    // bridge.
    output.tcon = &tcon;
    return init_output(drm, tcon, output, rgb);
}

Result<> sun4i_lvds_init(drm_device& drm, awtiming_dev& tcon)
{
    return init_output(drm, tcon, *TRY(devm_new<sun4i_lvds>(*drm.dev)), lvds);
}

} // namespace vestrel::kernel::sun4i
