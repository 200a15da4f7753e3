// The platform driver of the second-generation HDMI transmitter: MT8188 and MT8195.
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/pm_runtime.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

Result<> mdhdmi2_probe(platform_device& dev)
{
    // The DDC adapter, which the common probe waits for, is one of the children.
    TRY(devm_of_platform_populate(dev));
    mdhdmi_tx& tx = *TRY(mdhdmicore_probe(dev));

    tx.hpd = HpdState::absent;
    silence_interrupts(tx);
    const IrqRequest hot_plug{
        .handler = mdhdmi2_isr,
        .thread = mdhdmi2_isr_thread,
        .flags = IRQF_TRIGGER_HIGH | IRQF_NO_AUTOEN,
        .name = dev_name(dev),
        .cookie = &tx,
    };
    TRY_PROBE(devm_request_threaded_irq(dev, tx.irq, hot_plug), dev, "Cannot request IRQ\n");
    TRY_PROBE(devm_pm_runtime_enable(dev), dev, "Cannot enable Runtime PM\n");
    // Taking a live output down needs the interrupt and runtime power, which go before the bridge does.
    return devm_add_action_or_reset<drm_bridge_detach>(dev, tx);
}

constexpr const char* clock_names[] = {"hdcp", "hdcp24m", "hdmi-split", "bus"};

constexpr mdhdmi_ver_conf mdhdmi_conf_v2{
    .bridge_funcs = &mtk_v2_hdmi_bridge_funcs,
    .codec_ops = &mdhdmi2_audio_codec_ops,
    .clock_names = clock_names,
    .interlace_allowed = true,
};

constexpr mdhdmi_conf mt8188{.generation = &mdhdmi_conf_v2, .tx_config = tx_config::on_mt8188};
constexpr mdhdmi_conf mt8195{.generation = &mdhdmi_conf_v2, .tx_config = tx_config::on_mt8195};

constexpr of_device_id mdhdmi2_match[] = {
    {"mediatek,mt8188-hdmi-tx", &mt8188},
    {"mediatek,mt8195-hdmi-tx", &mt8195},
};

constexpr dev_pm_ops mdhdmi2_pm_ops = system_sleep_pm_ops(mdhdmi2_suspend, mdhdmi2_resume);

constexpr platform_driver mdhdmi2_driver{
    .driver = {.name = "mediatek-drm-hdmi-v2", .of_match_table = mdhdmi2_match, .pm = &mdhdmi2_pm_ops},
    .probe = mdhdmi2_probe,
};

} // namespace

MODULE(.description = "MediaTek HDMI transmitter, second generation",
       .init = platform_driver_init<mdhdmi2_driver>, .exit = platform_driver_exit<mdhdmi2_driver>,
       .of_aliases = mdhdmi2_match);

} // namespace vestrel::kernel::mediatek::v2
