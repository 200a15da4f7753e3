// The first-generation transmitter as a bridge. It learns of hot-plug from the CEC controller.
#include "drivers/gpu/drm/mediatek/mdhdmi/mdhdmi.h"
#include "platform/include/atomic.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/outside/mtk_cec.h"

namespace vestrel::kernel::mediatek::v1 {

namespace {

// Implements the bridge callbacks and turns the CEC controller's hot-plug level into connector
// status and jack reports. Pre-enable unlocks the registers, then enable sets the mode, clocks,
// PHY and infoframes; disable and post-disable take this down in reverse. The flags `enabled` and
// `powered` record how far that went, and each teardown step returns early if its flag is clear.
// Detection and hot-plug events both go through mdhdmi_update_plugged_status.
constexpr int min_clock_khz = 27000;
constexpr int max_clock_khz = 297000;
constexpr int max_size = 8191;

// Ignores the level it is given and reads it again under the jack lock. An event that comes before
// the driver data or the display exists is dropped.
void mdhdmi_hpd_event(bool, device& dev)
{
    auto* tx = dev_get_drvdata<mdhdmi_tx>(dev);
    if (!tx || !display_of(*tx))
        return;
    const ConnectorStatus status = mdhdmi_update_plugged_status(*tx);
    // That may have slept, and nothing makes a detachment wait for this callback.
    if (drm_device* drm = display_of(*tx))
        drm_helper_hpd_irq_event(*drm);
    drm_bridge_hpd_notify(*tx, status);
}

Result<> mdhdmi_bridge_attach(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (!(flags & DRM_BRIDGE_ATTACH_NO_CONNECTOR)) {
        drm_err(*encoder.dev, "DRM_BRIDGE_ATTACH_NO_CONNECTOR must be supplied\n");
        return Error::einval;
    }
    if (tx.next_bridge)
        TRY(drm_bridge_attach(encoder, *tx.next_bridge, &bridge, flags));
    // Comes last, so a failed attach of the next bridge leaves no callback registered.
    mtk_cec_set_hpd_event(*tx.cec, mdhdmi_hpd_event, tx.owner);
    return {};
}

drm_mode_status mdhdmi_bridge_mode_valid(drm_bridge& bridge, const drm_display_info&,
                                         const drm_display_mode& mode)
{
    const mdhdmi_tx& tx = tx_of(bridge);
    dev_dbg(*tx.owner, "xres=%d, yres=%d, refresh=%d, intl=%d clock=%d\n", mode.hdisplay, mode.vdisplay,
            drm_mode_vrefresh(mode), mode.interlaced(), static_cast<int>(mode.clock_hz()));

    if (tx.conf->cea_modes_only && !drm_match_cea_mode(mode))
        return MODE_BAD;
    // A limit of 0 means the chip has none of its own. The comparison is strict: with 148500, a
    // 148500 kHz mode passes and a 297000 kHz one is refused. The general limits below apply to
    // every chip.
    if (tx.conf->max_clock_khz && std::cmp_greater(mode.clock, tx.conf->max_clock_khz))
        return MODE_CLOCK_HIGH;
    if (mode.clock < min_clock_khz)
        return MODE_CLOCK_LOW;
    if (mode.clock > max_clock_khz)
        return MODE_CLOCK_HIGH;
    return drm_mode_validate_size(mode, max_size, max_size);
}

void mdhdmi_bridge_atomic_pre_enable(drm_bridge& bridge, drm_atomic_state&)
{
    mdhdmi_tx& tx = tx_of(bridge);
    // The registers must be writable before the update that follows; post-disable keeps the same
    // rule by updating first and locking afterwards.
    mdhdmi_hw_make_reg_writable(tx, true);
    update_system(tx, system_config::reg, system_config::while_unlocked);
    tx.powered = true;
}

void mdhdmi_bridge_atomic_enable(drm_bridge& bridge, drm_atomic_state& state)
{
    mdhdmi_tx& tx = tx_of(bridge);
    // Must precede send_infoframes, which builds the AVI frame from tx.connector.
    write_once(tx.connector, drm_atomic_get_new_connector_for_encoder(state, *tx.encoder));
    change_mode(tx);
    // The PLL clock starts before the pixel clock. This callback cannot return an error, so a
    // clock that fails to start leaves an empty entry in `running` and the sequence goes on.
    for (const ClockIndex index : {pll_clock, pixel_clock})
        tx.running[index] = clk_prepare_enable(tx.clocks[index]).value_or({});
    power_phy_on(tx);
    send_infoframes(tx);
    tx.enabled = true;
}

void mdhdmi_bridge_atomic_disable(drm_bridge& bridge, drm_atomic_state&)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (!tx.enabled)
        return;
    // The PHY is released while its clocks still run, then the clocks stop in the reverse of their
    // starting order.
    release_phy(tx);
    tx.running[pixel_clock].reset();
    tx.running[pll_clock].reset();
    write_once(tx.connector, nullptr);
    tx.enabled = false;
}

void mdhdmi_bridge_atomic_post_disable(drm_bridge& bridge, drm_atomic_state&)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (!tx.powered)
        return;
    update_system(tx, system_config::reg, system_config::while_unlocked);
    mdhdmi_hw_make_reg_writable(tx, false);
    tx.powered = false;
}

ConnectorStatus mdhdmi_bridge_detect(drm_bridge& bridge, drm_connector&)
{
    return mdhdmi_update_plugged_status(tx_of(bridge));
}

drm_edid mdhdmi_bridge_edid_read(drm_bridge& bridge, drm_connector& connector)
{
    if (!bridge.ddc)
        return {};
    drm_edid edid = drm_edid_read_ddc(connector, *bridge.ddc);
    // Without a valid EDID, dvi_mode keeps its last value. A sink that announces no audio is
    // treated as DVI.
    if (edid)
        tx_of(bridge).dvi_mode = !drm_detect_monitor_audio(edid);
    return edid;
}

} // namespace

ConnectorStatus mdhdmi_update_plugged_status(mdhdmi_tx& tx)
{
    // Held over both the reading and the report, so that two callers cannot report their levels in
    // the wrong order. Callers must be able to sleep.
    const auto guard = mutex_lock(tx.jack.lock);
    // The codec asks from inside the common probe, before a transmitter without CEC is refused.
    const bool plugged = tx.cec && mtk_cec_hpd_high(*tx.cec);
    tx.jack.report(guard, plugged);
    return plugged ? ConnectorStatus::connected : ConnectorStatus::disconnected;
}

constexpr drm_bridge_funcs mdhdmi_bridge_funcs{
    .attach = mdhdmi_bridge_attach,
    .mode_valid = mdhdmi_bridge_mode_valid,
    .mode_fixup = mdhdmi_bridge_mode_fixup,
    .mode_set = mdhdmi_bridge_mode_set,
    .atomic_pre_enable = mdhdmi_bridge_atomic_pre_enable,
    .atomic_enable = mdhdmi_bridge_atomic_enable,
    .atomic_disable = mdhdmi_bridge_atomic_disable,
    .atomic_post_disable = mdhdmi_bridge_atomic_post_disable,
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .detect = mdhdmi_bridge_detect,
    .edid_read = mdhdmi_bridge_edid_read,
};

} // namespace vestrel::kernel::mediatek::v1
