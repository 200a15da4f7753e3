// The platform driver of the first-generation HDMI transmitter: MT2701, MT8167 and MT8173.
#include "drivers/gpu/drm/mediatek/mdhdmi/mdhdmi.h"
#include "platform/include/outside/mtk_cec.h"

namespace vestrel::kernel::mediatek::v1 {

namespace {

Result<> start_audio_clocks(mdhdmi_tx& tx)
{
    auto bits = TRY(clk_prepare_enable(tx.clocks[bit_clock]));
    auto spdif = TRY(clk_prepare_enable(tx.clocks[spdif_clock]));
    // Stored only once both clocks have started; if the second fails, the local holder gives up
    // the first on return.
    tx.running[bit_clock] = std::move(bits);
    tx.running[spdif_clock] = std::move(spdif);
    return {};
}

void stop_audio_clocks(mdhdmi_tx& tx)
{
    tx.running[bit_clock].reset();
    tx.running[spdif_clock].reset();
}

Result<> mdhdmi_probe(platform_device& dev)
{
    mdhdmi_tx& tx = *TRY(mdhdmicore_probe(dev));
    if (!tx.cec)
        return dev_err_probe(dev, Error::enodev, "CEC is required by HDMIv1\n");
    TRY_PROBE(start_audio_clocks(tx), dev, "Failed to enable audio clocks\n");
    return {};
}

void mdhdmi_remove(platform_device& dev)
{
    // Probe refuses a device without CEC, so tx.cec can be dereferenced here without a check.
    mdhdmi_tx& tx = *dev_get_drvdata<mdhdmi_tx>(dev);
    // The CEC driver outlives this module, and must not call into it once it is gone.
    mtk_cec_set_hpd_event(*tx.cec, nullptr, nullptr);
    stop_audio_clocks(tx);
}

Result<> mdhdmi_suspend(device& dev)
{
    // Only the audio clocks are stopped here; the pixel and PLL clocks belong to the bridge's
    // enable and disable.
    stop_audio_clocks(*dev_get_drvdata<mdhdmi_tx>(dev));
    return {};
}

Result<> mdhdmi_resume(device& dev)
{
    return start_audio_clocks(*dev_get_drvdata<mdhdmi_tx>(dev));
}

constexpr const char* clock_names[] = {"pixel", "pll", "bclk", "spdif"};

constexpr mdhdmi_ver_conf mdhdmi_v1_ver_conf{
    .bridge_funcs = &mdhdmi_bridge_funcs,
    .codec_ops = &mdhdmi_audio_codec_ops,
    .clock_names = clock_names,
    .interlace_allowed = false,
};

constexpr mdhdmi_conf mt2701{.generation = &mdhdmi_v1_ver_conf, .unlock_through_system_registers = true};
// Accepts CEA modes only, and those up to 148500 kHz inclusive, which admits 1080p at 60 Hz but
// not 2160p at 30 Hz (297000 kHz).
constexpr mdhdmi_conf mt8167{
    .generation = &mdhdmi_v1_ver_conf, .cea_modes_only = true, .max_clock_khz = 148500};
// Sets no limits of its own, so the bridge's general range applies.
constexpr mdhdmi_conf mt8173{.generation = &mdhdmi_v1_ver_conf};

constexpr of_device_id mdhdmi_match[] = {
    {"mediatek,mt2701-hdmi", &mt2701},
    {"mediatek,mt8167-hdmi", &mt8167},
    {"mediatek,mt8173-hdmi", &mt8173},
};

constexpr dev_pm_ops mdhdmi_pm_ops = system_sleep_pm_ops(mdhdmi_suspend, mdhdmi_resume);

constexpr platform_driver mdhdmi_driver{
    .driver = {.name = "mediatek-drm-hdmi", .of_match_table = mdhdmi_match, .pm = &mdhdmi_pm_ops},
    .probe = mdhdmi_probe,
    .remove = mdhdmi_remove,
};

} // namespace

MODULE(.description = "MediaTek HDMI transmitter", .init = platform_driver_init<mdhdmi_driver>,
       .exit = platform_driver_exit<mdhdmi_driver>, .of_aliases = mdhdmi_match);

} // namespace vestrel::kernel::mediatek::v1
