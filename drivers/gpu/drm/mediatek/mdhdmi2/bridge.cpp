// The second-generation transmitter as a bridge, whose infoframes the HDMI connector framework makes.
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/atomic.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/drm/hdmi.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

constexpr int min_clock_khz = 27000;
constexpr int max_clock_khz = 594000;
/// A few frames, in which the sink takes note of a mute.
constexpr u32 mute_delay_ms = 50;

// The guard is handed to report as proof that the jack's lock is held.
void tell_codec(mdhdmi_tx& tx, bool plugged)
{
    const auto guard = mutex_lock(tx.jack.lock);
    tx.jack.report(guard, plugged);
}

// Everything that can fail comes before enable_irq, so an error return leaves the interrupt off.
Result<> mdhdmi2_bridge_attach(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (!(flags & DRM_BRIDGE_ATTACH_NO_CONNECTOR)) {
        drm_error("The flag DRM_BRIDGE_ATTACH_NO_CONNECTOR must be supplied\n");
        return Error::einval;
    }
    if (tx.next_bridge)
        TRY(drm_bridge_attach(encoder, *tx.next_bridge, &bridge, flags));

    // A hold of its own, for the length of this function: the registers need power for the first
    // look at the hot-plug lines, and giving it back cannot take power from the output or from
    // hot-plug sensing.
    PowerHold power = PowerHold::none;
    TRY(mdhdmi2_enable(tx, power));
    tx.regs->write(prepare_hot_plug);
    // The interrupt was requested with IRQF_NO_AUTOEN, so nothing arrives before this call. Detach
    // is its counterpart.
    enable_irq(tx.irq);
    // A sink that is plugged in already raises no interrupt.
    __mdhdmi2_isr_thread(tx);
    mdhdmi2_disable(tx, power);
    return {};
}

void mdhdmi2_bridge_detach(drm_bridge& bridge)
{
    const mdhdmi_tx& tx = tx_of(bridge);
    // The output and hot-plug sensing should have given up their power by now.
    warn_on(pm_runtime_active(*tx.owner));
    disable_irq(tx.irq);
}

// First half of turning the output on. The powered flag is set only at the end, so after an early
// return both enable and post_disable find it false and leave the hardware alone.
void mdhdmi2_bridge_pre_enable(drm_bridge& bridge, drm_atomic_state& state)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (warn_on(!mdhdmi2_enable(tx, tx.output_power)))
        return;

    drm_connector* connector = drm_atomic_get_new_connector_for_encoder(state, *tx.encoder);
    const auto* connector_state = connector ? drm_atomic_get_new_connector_state(state, *connector) : nullptr;
    if (warn_on(!connector_state)) {
        // Power was taken above, and post_disable will not give it back while powered is false, so
        // it is returned here.
        mdhdmi2_disable(tx, tx.output_power);
        return;
    }
    // Enable takes the connector from here, and disable sets it back to null.
    write_once(tx.connector, connector);

    mdhdmi2_output_set_display_mode(tx, *connector_state);
    std::ignore = configure_phy(tx);
    power_phy_on(tx);
    tx.powered = true;
}

void mdhdmi2_bridge_enable(drm_bridge& bridge, drm_atomic_state& state)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (warn_on(!tx.powered))
        return;
    // The helper comes back into this driver through the infoframe hooks in the table below, so
    // the registers must have power. A failure is only logged, and the picture is still shown.
    if (const auto sent = drm_atomic_helper_connector_hdmi_update_infoframes(*tx.connector, state); !sent)
        dev_err(*tx.owner, "Could not update infoframes: %d\n", errno_of(sent.error()));
    mute_video(tx, false);
    tell_codec(tx, true);
    tx.enabled = true;
}

// Undoes enable and nothing more; power and PHY stay up for post_disable. The sink is told to mute
// first and given 50 ms, so that it does not show or play the loss of the signal. The second wait
// follows the muting of picture and sound at the source.
void mdhdmi2_bridge_disable(drm_bridge& bridge, drm_atomic_state&)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (!tx.enabled)
        return;
    send_av_mute(tx, AvMute::set);
    msleep(mute_delay_ms);
    mute_video(tx, true);
    mdhdmi2_hw_aud_mute(tx, true);
    msleep(mute_delay_ms);
    write_once(tx.connector, nullptr);
    tx.enabled = false;
}

void mdhdmi2_bridge_post_disable(drm_bridge& bridge, drm_atomic_state&)
{
    mdhdmi_tx& tx = tx_of(bridge);
    if (!tx.powered)
        return;
    release_phy(tx);
    tx.powered = false;
    tell_codec(tx, false);
    // Power goes last, as releasing the PHY comes before it and the output must not lose its
    // registers while still in use.
    mdhdmi2_disable(tx, tx.output_power);
}

ConnectorStatus mdhdmi2_bridge_detect(drm_bridge& bridge, drm_connector&)
{
    // Answers from the state that the interrupt thread stored, without touching a register, so it
    // needs no power. A sink with hot_plug_only is connected here, though the codec hook reports
    // it as unplugged.
    return tx_of(bridge).hpd == HpdState::absent ? ConnectorStatus::disconnected : ConnectorStatus::connected;
}

drm_edid mdhdmi2_bridge_edid_read(drm_bridge&, drm_connector& connector)
{
    return drm_edid_read(connector);
}

void mdhdmi2_hpd_enable(drm_bridge& bridge)
{
    mdhdmi_tx& tx = tx_of(bridge);
    // Sensing has its own hold, apart from output_power. When the output goes off, post_disable
    // drops only its own share and plug events keep coming.
    if (const auto powered = mdhdmi2_enable(tx, tx.hot_plug_power); !powered) {
        dev_err(*tx.owner, "Cannot power on controller for HPD: %d\n", errno_of(powered.error()));
        return;
    }
    watch_hot_plug(tx, true);
}

void mdhdmi2_hpd_disable(drm_bridge& bridge)
{
    mdhdmi_tx& tx = tx_of(bridge);
    // The reverse of hpd_enable: the source is masked while the registers still have power.
    watch_hot_plug(tx, false);
    mdhdmi2_disable(tx, tx.hot_plug_power);
}

drm_mode_status mdhdmi2_hdmi_tmds_char_rate_valid(const drm_bridge&, const drm_display_mode& mode, u64)
{
    // The limits are in kHz and both are allowed: 27000 and 594000 pass, 25175 is too low and
    // 594001 too high.
    if (mode.clock < min_clock_khz)
        return MODE_CLOCK_LOW;
    return mode.clock > max_clock_khz ? MODE_CLOCK_HIGH : MODE_OK;
}

} // namespace

constexpr drm_bridge_funcs mtk_v2_hdmi_bridge_funcs{
    .attach = mdhdmi2_bridge_attach,
    .detach = mdhdmi2_bridge_detach,
    .mode_fixup = mdhdmi_bridge_mode_fixup,
    .mode_set = mdhdmi_bridge_mode_set,
    .atomic_pre_enable = mdhdmi2_bridge_pre_enable,
    .atomic_enable = mdhdmi2_bridge_enable,
    .atomic_disable = mdhdmi2_bridge_disable,
    .atomic_post_disable = mdhdmi2_bridge_post_disable,
    .atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state,
    .atomic_destroy_state = drm_atomic_helper_bridge_destroy_state,
    .atomic_reset = drm_atomic_helper_bridge_reset,
    .detect = mdhdmi2_bridge_detect,
    .edid_read = mdhdmi2_bridge_edid_read,
    .hpd_enable = mdhdmi2_hpd_enable,
    .hpd_disable = mdhdmi2_hpd_disable,
    .hdmi_tmds_char_rate_valid = mdhdmi2_hdmi_tmds_char_rate_valid,
    .hdmi_clear_avi_infoframe = mdhdmi2_hdmi_clear_avi_infoframe,
    .hdmi_write_avi_infoframe = mdhdmi2_hdmi_write_avi_infoframe,
    .hdmi_clear_hdmi_infoframe = mdhdmi2_hdmi_clear_hdmi_infoframe,
    .hdmi_write_hdmi_infoframe = mdhdmi2_hdmi_write_hdmi_infoframe,
    .hdmi_clear_spd_infoframe = mdhdmi2_hdmi_clear_spd_infoframe,
    .hdmi_write_spd_infoframe = mdhdmi2_hdmi_write_spd_infoframe,
    .hdmi_clear_audio_infoframe = mdhdmi2_hdmi_clear_audio_infoframe,
    .hdmi_write_audio_infoframe = mdhdmi2_hdmi_write_audio_infoframe,
    .debugfs_init = mdhdmi2_debugfs_init,
};

} // namespace vestrel::kernel::mediatek::v2
