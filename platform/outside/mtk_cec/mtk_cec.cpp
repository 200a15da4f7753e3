// Stands in for the MediaTek CEC driver, as far as hot-plug goes. Its one register is the simulation's own.
#include "platform/include/outside/mtk_cec.h"

#include "platform/include/interrupt.h"
#include "platform/include/lock.h"
#include "platform/include/log.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

namespace {

namespace hot_plug {
constexpr Register reg{0x00};
/// Writing 1 clears `changed`.
constexpr Field level{0}, changed{1};
} // namespace hot_plug

/// A chip has one controller. Its listener is kept apart from the bound driver's data because a
/// transmitter waits only for the device to exist, and may well come first.
struct Listener {
    mutex lock{"mtk_cec.listener"};
    device* cec = nullptr;
    mtk_cec_hpd_event event = nullptr;
    device* dev = nullptr;
};

constinit Listener hpd_listener;

irqreturn_t hot_plug_thread(int, void* cookie)
{
    device& cec = *static_cast<device*>(cookie);
    dev_get_drvdata<Mmio>(cec)->write(hot_plug::reg, hot_plug::changed(1));

    const auto guard = mutex_lock(hpd_listener.lock);
    if (hpd_listener.cec == &cec && hpd_listener.event)
        hpd_listener.event(mtk_cec_hpd_high(cec), *hpd_listener.dev);
    return IRQ_HANDLED;
}

Result<> probe(platform_device& dev)
{
    dev.driver_data = TRY(devm_new<Mmio>(dev, TRY(devm_platform_ioremap_resource(dev, 0))));
    return devm_request_threaded_irq(
        dev, TRY(platform_get_irq(dev, 0)),
        {.thread = hot_plug_thread, .flags = IRQF_ONESHOT, .name = "hot-plug", .cookie = &dev});
}

constexpr of_device_id cec_match[] = {{"mediatek,mt8173-cec"}};

constexpr platform_driver cec_driver{
    .driver = {.name = "mtk_cec", .of_match_table = cec_match},
    .probe = probe,
};

/// A callback left set at unload belongs to a transmitter that has gone, and would be called into freed code.
void unload()
{
    platform_driver_unregister(cec_driver);
    const auto guard = mutex_lock(hpd_listener.lock);
    if (hpd_listener.event)
        pr_err("mtk_cec: a hot-plug callback for %s is still set\n", dev_name(*hpd_listener.dev));
}

} // namespace

void mtk_cec_set_hpd_event(device& cec, mtk_cec_hpd_event event, device* listener)
{
    const auto guard = mutex_lock(hpd_listener.lock);
    hpd_listener.cec = &cec;
    hpd_listener.event = event;
    hpd_listener.dev = listener;
}

bool mtk_cec_hpd_high(device& cec)
{
    const Mmio* regs = dev_get_drvdata<Mmio>(cec);
    return regs && regs->read_field(hot_plug::reg, hot_plug::level);
}

MODULE(.description = "Stand-in for the MediaTek CEC driver", .init = platform_driver_init<cec_driver>,
       .exit = unload, .of_aliases = cec_match);

} // namespace vestrel::kernel
