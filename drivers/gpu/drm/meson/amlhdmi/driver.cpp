// The platform driver of the HDMI transmitter: a component of the VPU, which brings up TOP, takes the
// hot-plug interrupt, and leaves the core to the DesignWare library.
#include <tuple>

#include "drivers/gpu/drm/meson/amlhdmi/transmitter.h"
#include "platform/include/component.h"
#include "platform/include/interrupt.h"
#include "platform/include/platform_device.h"
#include "platform/include/regulator.h"
#include "platform/include/time.h"

namespace vestrel::kernel::meson {
namespace {

// Binds the HDMI transmitter as a component of the VPU. Bind takes the SoC's data from the match
// table, acquires the resources, requests the interrupt, brings up TOP and then hands a register
// map and the PHY operations to the DesignWare library. One amlhdmi_priv serves all of it: as the
// register map's context, as the interrupt cookie and, between a successful bind and unbind, as
// the driver_data that system sleep looks for. A hot-plug event is acknowledged in the hard
// handler and reported to the library and the bridge from the thread.
constexpr PhySetting gxbb_phy_settings[] = {
    {371'250, 0x33353245, 0x2100115b},
    {297'000, 0x33634283, 0xb000115b},
    {0, 0x33632122, 0x2000115b},
};

// tune_phy takes the first row whose min_khz the rate reaches, so rows must go from fast to slow:
// 148,500 kHz gets the third row, 148,499 the last. The row for 0 has to stay, because the result
// of the search is used without a check for the end.
constexpr PhySetting gxl_phy_settings[] = {
    {371'250, 0x333d3282, 0x2136315b},
    {297'000, 0x33303382, 0x2036315b},
    {148'500, 0x33303362, 0x2016315b},
    {0, 0x33604142, 0x16315b},
};

// The only table with a third word. Where a row has none, tune_phy leaves control 5 untouched.
constexpr PhySetting g12a_phy_settings[] = {
    {371'250, 0x37eb65c4, 0x2ab0ff3b, 0x80b},
    {297'000, 0x33eb6262, 0x2ab0ff3b, 0x3},
    {0, 0x33eb4242, 0x2ab0ff3b, 0x3},
};

// The false flag ends up in plat_data as use_drm_infoframe; the other SoCs set it.
constexpr amlhdmi_soc_data amlhdmi_gxbb_data{
    .access = gx_accessors,
    .cntl0_init = 0,
    .cntl1_init = 0x3920000,
    .phy_settings = gxbb_phy_settings,
    .has_drm_infoframe = false,
};

constexpr amlhdmi_soc_data amlhdmi_gxl_data{
    .access = gx_accessors,
    .cntl0_init = 0,
    .cntl1_init = 0x3900000,
    .phy_settings = gxl_phy_settings,
    .has_drm_infoframe = true,
};

// Mapped access in place of the ports, and the only non-zero cntl0_init, so here switch_phy_off
// leaves a non-zero word in control 0.
constexpr amlhdmi_soc_data amlhdmi_g12a_data{
    .access = g12a_accessors,
    .cntl0_init = 0xb4242,
    .cntl1_init = 0x3900000,
    .phy_settings = g12a_phy_settings,
    .has_drm_infoframe = true,
};

constexpr of_device_id amlhdmi_of_table[] = {
    {"amlogic,meson-gxbb-dw-hdmi", &amlhdmi_gxbb_data},
    {"amlogic,meson-gxl-dw-hdmi", &amlhdmi_gxl_data},
    {"amlogic,meson-gxm-dw-hdmi", &amlhdmi_gxl_data},
    {"amlogic,meson-g12a-dw-hdmi", &amlhdmi_g12a_data},
};

// The context is the priv given to devm_regmap_init. Only data and hdmitx are used, so the map
// works before the library's own state exists.
u32 amlhdmi_reg_read(void* context, u32 reg)
{
    const auto& priv = *static_cast<amlhdmi_priv*>(context);
    return priv.data->access.dwc_read(priv.hdmitx, reg);
}

void amlhdmi_reg_write(void* context, u32 reg, u32 value)
{
    const auto& priv = *static_cast<amlhdmi_priv*>(context);
    priv.data->access.dwc_write(priv.hdmitx, reg, value);
}

// Each register is one byte and the next has the next number, which is why the G12A accessors for
// the core make byte accesses.
constexpr regmap_config amlhdmi_regmap_config{
    .val_bits = 8,
    .reg_stride = 1,
    .max_register = 0x10000,
    .reg_read = amlhdmi_reg_read,
    .reg_write = amlhdmi_reg_write,
};

// Hot-plug wins over the core's bit: a status of 0x3 (core and plugged) wakes the thread, while
// 0x1 alone returns IRQ_NONE.
irqreturn_t dw_hdmi_top_irq(int, void* cookie)
{
    auto& priv = *static_cast<amlhdmi_priv*>(cookie);
    const u32 status = priv.read(Top::interrupt_status);

    // Cleared here and not in the thread: the request has no IRQF_ONESHOT, so the line is not held
    // masked until the thread ends, and a source left pending could raise it again. Only the bits
    // just read are cleared.
    priv.write(Top::interrupt_clear, status);
    if (status & top_interrupt::hot_plug) {
        // The status register has been cleared by now, so this copy is all the thread has to go
        // by. If a second event comes before the thread runs, the later status replaces the
        // earlier.
        priv.irq_stat = status;
        return IRQ_WAKE_THREAD;
    }
    // The library has a handler of its own on this line.
    return status & top_interrupt::core ? IRQ_NONE : IRQ_HANDLED;
}

// Works from irq_stat and does not touch TOP. A status of 0x2 reports connected and 0x4
// disconnected; with both bits set, 0x6, the cable counts as connected.
irqreturn_t dw_hdmi_top_thread_irq(int, void* cookie)
{
    const auto& priv = *static_cast<amlhdmi_priv*>(cookie);
    const u32 status = priv.irq_stat;
    if (!(status & top_interrupt::hot_plug))
        return IRQ_HANDLED;
    const bool connected = status & top_interrupt::plugged;

    // What does not exist yet will look at the cable for itself once it does.
    if (priv.hdmi)
        dw_hdmi_setup_rx_sense(*priv.hdmi, connected, connected);
    if (priv.bridge && priv.bridge->dev) {
        drm_helper_hpd_irq_event(*priv.bridge->dev);
        drm_bridge_hpd_notify(*priv.bridge,
                              connected ? ConnectorStatus::connected : ConnectorStatus::disconnected);
    }
    return IRQ_HANDLED;
}

/// From scratch, at bind and after system sleep.
void amlhdmi_init(const amlhdmi_priv& priv)
{
    regmap& hhi = *priv.vpu->hhi;

    // Replaces the low 16 bits with 0x100: in terms of hdmi_clock that sets enable, bit 8, and
    // zeroes divider and input. The pixel tap in bits 19 to 16 keeps its value.
    hhi.update(hhi::hdmi_clock_control, hhi::hdmi_clock_start_up);
    hhi.update(hhi::memory_power, hhi::hdmi_memories_off(0));
    // The resets come before any write to TOP, whose settings are all made below. A failed reset
    // is ignored and bring-up goes on.
    for (reset_control* reset : {priv.hdmitx_apb, priv.hdmitx_ctrl, priv.hdmitx_phy})
        std::ignore = reset_control_reset(reset);
    // Each port has a control word, at 0x08 for TOP and 0x18 for the core, and it is set before
    // the first access through the port. On the G12A those offsets are bytes of the core, so they
    // must not be written there.
    if (!priv.vpu->is_g12a()) {
        priv.hdmitx.at(gx_port::top).set_bits(gx_port::control, gx_port::start_up);
        priv.hdmitx.at(gx_port::core).set_bits(gx_port::control, gx_port::start_up);
    }

    priv.write(Top::software_reset, 0);
    // Sleeps, so the caller must be in process context, as bind and resume are.
    msleep(20);
    priv.write(Top::clock_control, 0xff);
    priv.write(Top::test_pattern, 0x1000);
    switch_phy_off(priv);
    priv.write(Top::interrupt_clear, top_interrupt::core);
    // Writes the whole word, so hot-plug bits enabled before a system sleep are dropped here. They
    // come back when the library calls dw_hdmi_setup_hpd.
    priv.write(Top::interrupt_enable, top_interrupt::core);
}

Result<reset_control*> get_reset(device& dev, const char* name)
{
    return TRY_PROBE(devm_reset_control_get_exclusive(dev, name), dev, "Failed to get %s reset\n", name);
}

// The enabled clock is handed to the device's managed resources, which is why no pointer is kept
// in priv and unbind has nothing to switch off.
Result<> meson_enable_clk(device& dev, const char* name)
{
    clk* clock = TRY_PROBE(devm_clk_get(dev, name), dev, "Unable to get %s pclk\n", name);
    TRY(devm_adopt(dev, TRY(clk_prepare_enable(clock))));
    return {};
}

Result<> take_resources(amlhdmi_priv& priv)
{
    device& dev = *priv.dev;

    // A missing supply, enodev, is accepted because the supply is optional. Any other error, such
    // as a deferred probe, fails the bind.
    if (const auto supply = devm_regulator_get_enable_optional(dev, "hdmi"); supply.error() != Error::enodev)
        TRY(supply);
    priv.hdmitx_apb = TRY(get_reset(dev, "hdmitx_apb"));
    priv.hdmitx_ctrl = TRY(get_reset(dev, "hdmitx"));
    priv.hdmitx_phy = TRY(get_reset(dev, "hdmitx_phy"));
    priv.hdmitx = TRY(devm_platform_ioremap_resource(dev, 0));
    // These must be running before request_interrupt, since its handler reads TOP as soon as the
    // line fires.
    for (const char* name : {"isfr", "iahb", "venci"})
        TRY(meson_enable_clk(dev, name));
    return {};
}

// The handler may run before this returns, so data and hdmitx must be set already. The line is
// shared with the library's handler, and the cookie is what tells the two apart when unbind frees
// this one.
Result<> request_interrupt(amlhdmi_priv& priv)
{
    const IrqRequest request{
        .handler = dw_hdmi_top_irq,
        .thread = dw_hdmi_top_thread_irq,
        .flags = IRQF_SHARED,
        .name = "dw_hdmi_top_irq",
        .cookie = &priv,
    };

    priv.irq = TRY(platform_get_irq(*priv.dev, 0));
    TRY_LOG(devm_request_threaded_irq(*priv.dev, priv.irq, request), *priv.dev,
            "Failed to request hdmi top irq\n");
    return {};
}

// Needs the master's drm_device with dev_private already pointing to the VPU's state. Each step
// relies on those before it, and a failure returns at once, leaving what was acquired to the
// device's managed resources.
Result<> amlhdmi_bind(device& dev, device&, void* drm)
{
    dev_dbg(dev, "\n");
    const auto* data = device_get_match_data<amlhdmi_soc_data>(dev);
    if (!data) {
        dev_err(dev, "failed to get match data\n");
        return Error::enodev;
    }

    // The interrupt thread tests hdmi and bridge for null, so both have to be empty from here
    // until they are assigned below.
    amlhdmi_priv& priv = *TRY(devm_new<amlhdmi_priv>(dev));
    priv.vpu = static_cast<amlvpu_priv*>(static_cast<drm_device*>(drm)->dev_private);
    priv.dev = &dev;
    priv.data = data;
    TRY(take_resources(priv));
    regmap* core = TRY(devm_regmap_init(dev, &priv, amlhdmi_regmap_config));
    TRY(request_interrupt(priv));
    amlhdmi_init(priv);

    // Both priv_data and phy_data are this priv; phy_data is what the PHY operations receive as
    // their data argument.
    priv.plat_data = {
        .regm = core,
        .output_port = 1,
        .input_bus_encoding = HdmiInputEncoding::bt709,
        .use_drm_infoframe = data->has_drm_infoframe,
        .ycbcr_420_allowed = true,
        .disable_cec = true,
        .priv_data = &priv,
        .phy_ops = &amlhdmi_phy_ops,
        .phy_name = "amlhdmi_phy",
        .phy_data = &priv,
    };
    // The library may call the PHY operations from here on, so TOP and the register map must be
    // ready.
    priv.hdmi = TRY(dw_hdmi_probe(dev, priv.plat_data));
    // Looked up after the probe because it is the library that registers a bridge for this node.
    // The reference is held until unbind resets it.
    priv.bridge = of_drm_find_and_get_bridge(dev.of_node);
    // The device stays with this driver after a failure, so sleep must find only a whole transmitter here.
    dev.driver_data = &priv;
    dev_dbg(dev, "HDMI controller initialized\n");
    return {};
}

// Valid only after a successful bind, since driver_data is used without a null check. It is
// emptied first, so a later suspend or resume finds nothing to work on.
void amlhdmi_unbind(device& dev, device&, void*)
{
    auto& priv = *static_cast<amlhdmi_priv*>(std::exchange(dev.driver_data, nullptr));

    // Freeing the interrupt waits for a running handler and its thread. It must come before the
    // next two steps, which take away the hdmi and bridge the thread uses.
    devm_free_irq(dev, priv.irq, &priv);
    dw_hdmi_unbind(*priv.hdmi);
    priv.bridge.reset();
}

constexpr component_ops amlhdmi_ops{.bind = amlhdmi_bind, .unbind = amlhdmi_unbind};
constexpr auto amlhdmi_probe = component_probe<amlhdmi_ops, platform_device>;
constexpr auto amlhdmi_remove = component_remove<amlhdmi_ops, platform_device>;

// Without a bound transmitter this does nothing and succeeds, so system sleep is not held up.
Result<> amlhdmi_pm_suspend(device& dev)
{
    if (const auto* priv = dev_get_drvdata<amlhdmi_priv>(dev))
        priv->write(Top::software_reset, 0);
    return {};
}

Result<> amlhdmi_pm_resume(device& dev)
{
    if (const auto* priv = dev_get_drvdata<amlhdmi_priv>(dev)) {
        // TOP, its clocks and the ports must be back before the library can reach the core to
        // restore it.
        amlhdmi_init(*priv);
        dw_hdmi_resume(*priv->hdmi);
    }
    return {};
}

constexpr dev_pm_ops amlhdmi_pm_ops = system_sleep_pm_ops(amlhdmi_pm_suspend, amlhdmi_pm_resume);

constexpr platform_driver amlhdmi_platform_driver{
    .driver = {.name = "amlhdmi", .of_match_table = amlhdmi_of_table, .pm = &amlhdmi_pm_ops},
    .probe = amlhdmi_probe,
    .remove = amlhdmi_remove,
};

} // namespace

// The match table also supplies the module's aliases, so a compatible string added there serves
// both matching and autoloading.
MODULE(.description = "Amlogic HDMI transmitter glue and PHY",
       .init = platform_driver_init<amlhdmi_platform_driver>,
       .exit = platform_driver_exit<amlhdmi_platform_driver>, .of_aliases = amlhdmi_of_table);

} // namespace vestrel::kernel::meson
