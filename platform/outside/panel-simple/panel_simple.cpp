// Panels that need nothing but power, and whose devicetree node gives their timing.
#include "platform/include/drm/panel.h"
#include "platform/include/module.h"
#include "platform/include/platform_device.h"
#include "platform/include/regulator.h"

namespace vestrel::kernel {

namespace {

// The callbacks receive the drm_panel base and cast it back to this type, which holds because
// `probe` allocates each panel as a SimplePanel.
struct SimplePanel : drm_panel {
    regulator* supply = nullptr;
    // Holds the enabled supply from `prepare` until `unprepare` resets it.
    EnabledSupply power;
    drm_display_mode mode;
    BusFormats bus_formats;
    u32 bus_flags = 0;
    u32 bpc = 0;
};

struct AxisProperties {
    const char* active;
    const char* front_porch;
    const char* sync_length;
    const char* back_porch;
};

// The devicetree gives the length of each stretch of a line or frame, while a DRM mode wants the
// positions where they end, so each sum builds on the one before. With 1920 active, 88 front
// porch, 44 sync and 148 back porch, sync starts at 2008 and ends at 2052, and the total is 2200.
// A missing property fails the call with the outputs partly written.
Result<> read_axis(const device_node* timing, const AxisProperties& names, u16& active, u16& sync_start,
                   u16& sync_end, u16& total)
{
    active = TRY(of_property_read_u32(timing, names.active));
    sync_start = active + TRY(of_property_read_u32(timing, names.front_porch));
    sync_end = sync_start + TRY(of_property_read_u32(timing, names.sync_length));
    total = sync_end + TRY(of_property_read_u32(timing, names.back_porch));
    return {};
}

// The first child with a clock-frequency is taken as the timing, and children without one are
// skipped. Once a child is chosen, a missing length in it is an error; later children are not
// tried.
Result<drm_display_mode> read_mode(const device_node* panel)
{
    for (const device_node* timing : of_children(panel)) {
        const Result<u32> clock_hz = of_property_read_u32(timing, "clock-frequency");
        if (!clock_hz)
            continue;

        // DRM counts the pixel clock in kHz, so 148500000 Hz becomes 148500 and any remainder is
        // dropped.
        drm_display_mode mode{.clock = static_cast<int>(*clock_hz / 1000)};
        TRY(read_axis(timing, {"hactive", "hfront-porch", "hsync-len", "hback-porch"}, mode.hdisplay,
                      mode.hsync_start, mode.hsync_end, mode.htotal));
        TRY(read_axis(timing, {"vactive", "vfront-porch", "vsync-len", "vback-porch"}, mode.vdisplay,
                      mode.vsync_start, mode.vsync_end, mode.vtotal));
        // An absent polarity reads as 0, active low, so the flags carry exactly one of each
        // positive and negative pair.
        const bool hsync_high = of_property_read_u32(timing, "hsync-active").value_or(0);
        const bool vsync_high = of_property_read_u32(timing, "vsync-active").value_or(0);
        mode.flags = (hsync_high ? DRM_MODE_FLAG_PHSYNC : DRM_MODE_FLAG_NHSYNC) |
                     (vsync_high ? DRM_MODE_FLAG_PVSYNC : DRM_MODE_FLAG_NVSYNC);
        mode.type = DRM_MODE_TYPE_DRIVER | DRM_MODE_TYPE_PREFERRED;
        drm_mode_set_name(mode);
        return mode;
    }
    return Error::einval;
}

Result<> prepare(drm_panel& base)
{
    auto& panel = static_cast<SimplePanel&>(base);
    // On failure the error is logged and returned before `power` is assigned.
    panel.power =
        TRY_LOG(regulator_enable(panel.supply), *panel.dev, "failed to enable supply: %d\n", try_errno);
    return {};
}

Result<> unprepare(drm_panel& panel)
{
    static_cast<SimplePanel&>(panel).power.reset();
    return {};
}

Result<size_t> get_modes(drm_panel& base, drm_connector& connector)
{
    const auto& panel = static_cast<SimplePanel&>(base);
    // The connector's list frees its modes itself, so it gets a duplicate and the panel keeps its
    // own for the next call.
    drm_mode_probed_add(connector, TRY(drm_mode_duplicate(panel.mode)));
    connector.display_info.bus_formats = panel.bus_formats;
    connector.display_info.bus_flags = panel.bus_flags;
    connector.display_info.bpc = panel.bpc;
    return 1U;
}

constexpr drm_panel_funcs panel_funcs{.prepare = prepare, .unprepare = unprepare, .get_modes = get_modes};

Result<> probe(platform_device& dev)
{
    // Each entry of `matches` carries a connector type, so the pointer is dereferenced without a
    // check.
    const ConnectorType type = *device_get_match_data<ConnectorType>(dev);
    SimplePanel& panel = *TRY(devm_drm_panel_alloc<SimplePanel>(dev, panel_funcs, type));
    panel.mode = TRY_PROBE(read_mode(dev.of_node), dev, "no usable panel-timing\n");
    // Reads one index after another until the first that fails; without the property the list
    // stays empty.
    for (size_t i = 0; const auto format = of_property_read_u32(dev.of_node, "vestrel,bus-formats", i); ++i)
        panel.bus_formats.push_back(*format);
    panel.bus_flags = of_property_read_u32(dev.of_node, "vestrel,bus-flags").value_or(0);
    panel.bpc = of_property_read_u32(dev.of_node, "vestrel,bpc").value_or(8);
    panel.supply = TRY(devm_regulator_get(dev, "power"));
    TRY(drm_panel_of_backlight(panel));

    // From here on others can look the panel up, so its mode, formats, supply and backlight are
    // set before. The removal is registered after them and so runs first when the device is
    // unbound.
    drm_panel_add(panel);
    return devm_add_action_or_reset<drm_panel_remove>(dev, panel);
}

// The match table stores pointers to these, so they need static storage.
constexpr ConnectorType dpi = ConnectorType::dpi;
constexpr ConnectorType lvds = ConnectorType::lvds;
constexpr of_device_id matches[] = {{"panel-dpi", &dpi}, {"panel-lvds", &lvds}};
constexpr platform_driver driver{.driver = {.name = "panel-simple", .of_match_table = matches},
                                 .probe = probe};

} // namespace

MODULE(.description = "Simple panels", .init = platform_driver_init<driver>,
       .exit = platform_driver_exit<driver>, .of_aliases = matches);

} // namespace vestrel::kernel
