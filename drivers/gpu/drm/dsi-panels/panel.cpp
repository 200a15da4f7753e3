// A panel's power sequences and modes, and its binding to one or two DSI links.
#include "drivers/gpu/drm/dsi-panels/panel.h"

#include "base/scope_guard.h"
#include "platform/include/time.h"

namespace vestrel::kernel::hx8279 {

namespace {

// Waited after the IC is told to leave sleep and again after it is told to enter it.
constexpr u32 sleep_mode_change_ms = 130;
constexpr int second_link_port = 1;

// The cast holds because probe allocates each of these panels as an hx8279_panel, which derives
// from drm_panel.
hx8279_panel& from_panel(drm_panel& base)
{
    return static_cast<hx8279_panel&>(base);
}

// Changes the one flag on each link that exists and keeps the others that attach_links has set.
void set_low_power_commands(const hx8279_panel& panel, bool low_power)
{
    for (mipi_dsi_device* link : panel.dsi) {
        if (link)
            link->mode_flags = (link->mode_flags & ~MIPI_DSI_MODE_LPM) | (low_power ? MIPI_DSI_MODE_LPM : 0);
    }
}

/// The IC runs while "reset" is active.
Result<> power_up(hx8279_panel& panel)
{
    // If the supplies do not come up, neither GPIO has been touched and the caller has nothing to
    // take back.
    TRY(regulator_bulk_enable(panel.supplies));
    gpiod_set_value_cansleep(panel.enable_gpio, true);
    usleep_range(5000, 6000);
    gpiod_set_value_cansleep(panel.reset_gpio, true);
    usleep_range(6000, 7000);
    // The reset has put the IC on page 0. If the old number stayed, say 9 from the last gamma
    // curve, a later select of page 9 would be skipped and its values would land on the wrong
    // page.
    panel.cur_page = 0;
    return {};
}

// Undoes power_up in the opposite order, with the supplies last.
void power_down(const hx8279_panel& panel)
{
    gpiod_set_value_cansleep(panel.reset_gpio, false);
    usleep_range(100, 500);
    gpiod_set_value_cansleep(panel.enable_gpio, false);
    regulator_bulk_disable(panel.supplies);
}

// Runs one DCS command in a fresh context, so an earlier error cannot suppress it. Commands go to
// the first link alone, even on a panel with two.
Result<> send(drm_panel& panel, void (*command)(mipi_dsi_multi_context&))
{
    mipi_dsi_multi_context context{*from_panel(panel).dsi[0]};
    command(context);
    return context.result;
}

Result<> hx8279_prepare(drm_panel& base)
{
    hx8279_panel& panel = from_panel(base);
    TRY(power_up(panel));
    // From here until the dismissal, any early return switches the panel off again.
    ScopeGuard back_down{[&] { power_down(panel); }};

    set_low_power_commands(panel, true);
    mipi_dsi_multi_context context{*panel.dsi[0]};
    hx8279_write_configuration(panel, context);
    mipi_dsi_dcs_exit_sleep_mode_multi(context);
    // One look at the result is enough for the whole sequence, as the context keeps the first
    // error and the later calls send nothing.
    TRY(context.result);

    back_down.dismiss();
    msleep(sleep_mode_change_ms);
    return {};
}

Result<> hx8279_enable(drm_panel& panel)
{
    return send(panel, mipi_dsi_dcs_set_display_on_multi);
}

Result<> hx8279_disable(drm_panel& panel)
{
    return send(panel, mipi_dsi_dcs_set_display_off_multi);
}

// The panel loses its power even if the sleep command fails; that error is still returned. The
// wait is left out then, because the IC was never told to sleep.
Result<> hx8279_unprepare(drm_panel& base)
{
    const hx8279_panel& panel = from_panel(base);
    const Result<> asleep = send(base, mipi_dsi_dcs_enter_sleep_mode_multi);
    if (asleep)
        msleep(sleep_mode_change_ms);
    set_low_power_commands(panel, false);
    power_down(panel);
    return asleep;
}

// Needs at least one mode in the descriptor, because the display's depth and size are taken from
// the first. If a copy fails midway, the modes already added stay with the connector.
Result<size_t> hx8279_get_modes(drm_panel& panel, drm_connector& connector)
{
    const auto modes = from_panel(panel).desc->modes;
    for (const hx8279_panel_mode& entry : modes) {
        Box<drm_display_mode> mode = TRY(drm_mode_duplicate(entry.mode));
        drm_mode_set_name(*mode);
        // A lone mode is marked as preferred; among several, none is.
        mode->type |= DRM_MODE_TYPE_DRIVER | (modes.size() == 1 ? DRM_MODE_TYPE_PREFERRED : 0);
        drm_mode_probed_add(connector, std::move(mode));
    }
    connector.display_info.bpc = modes.front().bpc;
    connector.display_info.width_mm = modes.front().mode.width_mm;
    connector.display_info.height_mm = modes.front().mode.height_mm;
    return modes.size();
}

constexpr drm_panel_funcs hx8279_panel_funcs{
    .prepare = hx8279_prepare,
    .enable = hx8279_enable,
    .disable = hx8279_disable,
    .unprepare = hx8279_unprepare,
    .get_modes = hx8279_get_modes,
};

Result<> get_supplies(device& dev, hx8279_panel& panel)
{
    TRY(devm_regulator_bulk_get(dev, panel.supplies));
    const auto [vdd, iovcc] = panel.supplies;
    // The limits are in microvolts: 3.0 to 5.0 V for vdd and 1.7 to 1.9 V for iovcc. The consumers
    // exist only after the bulk get above, and the binding follows the order of the supplies
    // array.
    const bool suitable = regulator_is_supported_voltage(vdd.consumer, 3'000'000, 5'000'000) &&
                          regulator_is_supported_voltage(iovcc.consumer, 1'700'000, 1'900'000);
    return suitable ? Error::none : Error::einval;
}

Result<> add_second_link(device& dev, hx8279_panel& panel)
{
    const NodeRef host_node = of_graph_get_remote_node(dev.of_node, second_link_port, of_graph_any);
    // Nothing connected to the second port means a panel with a single link, which is no error;
    // dsi[1] stays null.
    if (!host_node)
        return {};
    mipi_dsi_host* host = of_find_mipi_dsi_host_by_node(host_node.get());
    // The tree names a host that has not registered yet, so the probe is put off and tried again
    // later.
    if (!host)
        return dev_err_probe(dev, Error::eprobe_defer, "Cannot get secondary DSI host\n");

    panel.dsi[1] = TRY_PROBE(devm_mipi_dsi_device_register_full(dev, *host, panel.desc->info), dev,
                             "Cannot get secondary DSI node\n");
    panel.dsi[1]->driver_data = &panel;
    return {};
}

Result<> attach_links(device& dev, const hx8279_panel& panel)
{
    const u32 video_flags =
        panel.desc->modes.front().video_mode ? MIPI_DSI_MODE_VIDEO | MIPI_DSI_MODE_VIDEO_BURST : 0;
    // Stops at the first null, so a single link is attached alone. Both links get the same lanes,
    // format and flags.
    for (size_t i = 0; i < panel.dsi.size() && panel.dsi[i]; ++i) {
        mipi_dsi_device& link = *panel.dsi[i];
        link.lanes = panel.desc->lanes;
        link.format = DsiPixelFormat::rgb888;
        link.mode_flags = MIPI_DSI_CLOCK_NON_CONTINUOUS | MIPI_DSI_MODE_LPM | video_flags;
        TRY_PROBE(devm_mipi_dsi_attach(dev, link), dev, "Cannot attach to DSI%d host.\n",
                  static_cast<int>(i));
    }
    return {};
}

} // namespace

Result<> hx8279_probe(mipi_dsi_device& dsi)
{
    hx8279_panel& panel =
        *TRY(devm_drm_panel_alloc<hx8279_panel>(dsi, hx8279_panel_funcs, ConnectorType::dsi));
    TRY(get_supplies(dsi, panel));

    panel.desc = device_get_match_data<hx8279_panel_desc>(dsi);
    if (!panel.desc)
        return Error::enodev;
    // Needs panel.desc, and sets the skip flags that hx8279_write_configuration reads at each
    // prepare.
    TRY_PROBE(hx8279_validate_descriptor(panel), dsi, "Invalid DriverIC configuration\n");

    // The enable line is optional and its pointer may stay null, while a panel without a reset
    // line is refused.
    panel.enable_gpio = TRY_PROBE(devm_gpiod_get_optional(dsi, "enable"), dsi, "Failed to get enable GPIO\n");
    panel.reset_gpio = TRY_PROBE(devm_gpiod_get(dsi, "reset"), dsi, "Failed to get reset GPIO\n");

    TRY(add_second_link(dsi, panel));
    panel.dsi[0] = &dsi;
    dsi.driver_data = &panel;
    TRY_PROBE(drm_panel_of_backlight(panel), dsi, "Failed to get backlight\n");

    // A host looks the panel up as its link attaches.
    drm_panel_add(panel);
    // If a link cannot be attached, the panel must not stay on the list after a failed probe.
    ScopeGuard take_back{[&] { drm_panel_remove(panel); }};
    TRY(attach_links(dsi, panel));
    take_back.dismiss();
    return {};
}

// The regulators, GPIOs and links came from devm_ calls and go with the device; the panel's place
// on the list has to be given up by hand.
void hx8279_remove(mipi_dsi_device& dsi)
{
    drm_panel_remove(*dev_get_drvdata<hx8279_panel>(dsi));
}

} // namespace vestrel::kernel::hx8279
