// The mixer as a component: its resources, and its place among the master's engines.

#include "drivers/gpu/drm/sun4i/awblender/mixer.h"
#include "drivers/gpu/drm/sun4i/master.h"
#include "platform/include/component.h"
#include "platform/include/dma.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel::sun4i {
namespace {

// Brings a mixer up as a component of the display device and takes it down again. Binding
// allocates the mixer, finds its id in the device graph and its configuration by compatible
// string, maps the registers, powers the block, and then adds it to the master's engine list and
// initialises the hardware. The mixer keeps the clock and reset guards, which unbinding releases
// in reverse order. DE3.3 has two more register windows than the others, looked up by name.
constexpr regmap_config layers_map{.name = "layers", .max_register = 0xffffc};
/// DE3.3 gives each channel 128 KiB, and its last one is channel 8.
constexpr regmap_config de33_layers_map{.name = "layers", .max_register = 0x11fffc};
constexpr regmap_config top_map{.name = "top", .max_register = 0x3c};
constexpr regmap_config display_map{.name = "display", .max_register = 0x20000};

/// The number under which the block behind the mixer lists it.
int find_engine_id(const device_node* node)
{
    // Any endpoint of the output port will do; the id is that of the endpoint at its far end. If
    // nothing is connected the result is a negative errno instead.
    const NodeRef endpoint = of_graph_get_endpoint_by_regs(node, output_port, of_graph_any);
    const NodeRef remote = of_graph_get_remote_endpoint(endpoint.get());
    if (!remote)
        return errno_of(Error::einval);
    return static_cast<int>(of_graph_parse_endpoint(remote.get()).value_or({}).id);
}

// Takes the outcome of the mapping call as it is, so a failed mapping and a failed regmap reach
// the caller as one error with one message.
Result<regmap*> create_map(device& dev, Result<Mmio> window, const regmap_config& config)
{
    return devm_regmap_init_mmio(dev, TRY(window), config);
}

// Reads mixer.cfg, so the configuration must be set first. Only DE3.3 gets top_regs and
// display_regs, so other code must check the type before using them.
Result<> map_registers(device& dev, awblender_dev& mixer)
{
    const bool de33 = mixer.cfg->de_type == DeType::de33;
    mixer.regs =
        TRY_LOG(create_map(dev, devm_platform_ioremap_resource(dev, 0), de33 ? de33_layers_map : layers_map),
                dev, "Couldn't create the mixer regmap\n");
    if (!de33)
        return {};
    mixer.top_regs = TRY_LOG(create_map(dev, devm_platform_ioremap_resource_byname(dev, "top"), top_map), dev,
                             "Couldn't create the top regmap\n");
    mixer.display_regs =
        TRY_LOG(create_map(dev, devm_platform_ioremap_resource_byname(dev, "display"), display_map), dev,
                "Couldn't create the disp regmap\n");
    return {};
}

Result<> power_up(device& dev, awblender_dev& mixer)
{
    reset_control* reset =
        TRY_LOG(devm_reset_control_get_exclusive(dev, nullptr), dev, "Couldn't get our reset line\n");
    // The guards for reset and bus clock stay local until the last step that can fail is past.
    // Only then do they move into the mixer, which holds them until unbind.
    OutOfReset out_of_reset =
        TRY_LOG(reset_control_deassert(reset), dev, "Couldn't deassert our reset line\n");

    clk* bus = TRY_LOG(devm_clk_get(dev, "bus"), dev, "Couldn't get the mixer bus clock\n");
    RunningClock running_bus = clk_prepare_enable(bus).value_or({});

    mixer.mod_clock = TRY_LOG(devm_clk_get(dev, "mod"), dev, "Couldn't get the mixer module clock\n");
    // The rate is set before the module clock is started; 0 means no rate is asked for.
    if (mixer.cfg->mod_rate)
        std::ignore = clk_set_rate(mixer.mod_clock, mixer.cfg->mod_rate);
    mixer.running_mod = clk_prepare_enable(mixer.mod_clock).value_or({});

    mixer.running_bus = std::move(running_bus);
    mixer.reset = std::move(out_of_reset);
    return {};
}

Result<> awblender_bind(device& dev, device&, void* data)
{
    auto& drm = *static_cast<drm_device*>(data);
    TRY_LOG(dma_set_mask(dev, 32), dev, "Cannot do 32-bit DMA.\n");

    awblender_dev& mixer = *TRY(devm_new<awblender_dev>(dev));
    // awblender_unbind finds the mixer through this pointer.
    dev.driver_data = &mixer;
    mixer.ops = &sun8i_engine_ops;
    mixer.node = dev.of_node;

    // The master reads no memory itself, so buffers are allocated for the first mixer.
    if (&drm_dev_dma_dev(drm) == drm.dev)
        drm_dev_set_dma_dev(drm, dev);

    mixer.id = find_engine_id(dev.of_node);
    mixer.cfg = device_get_match_data<awblender_cfg>(dev);
    if (!mixer.cfg)
        return Error::einval;

    TRY(map_registers(dev, mixer));
    TRY(power_up(dev, mixer));
    // Comes after every step that can fail, so a failed bind never leaves a dead mixer in the
    // master's list. The hardware set-up that follows returns no error.
    master_of(drm).engine_list.push_back(mixer);
    awblender_init_hardware(mixer);
    return {};
}

void awblender_unbind(device& dev, device&, void*)
{
    awblender_dev& mixer = *dev_get_drvdata<awblender_dev>(dev);
    // The mixer leaves the master's list first, while its clocks still run. Then power_up is
    // undone backwards: module clock, bus clock, reset.
    mixer.link.unlink();
    mixer.running_mod.reset();
    mixer.running_bus.reset();
    mixer.reset.reset();
}

constexpr component_ops awblender_ops{.bind = awblender_bind, .unbind = awblender_unbind};
constexpr auto awblender_probe = component_probe<awblender_ops, platform_device>;
constexpr auto awblender_remove = component_remove<awblender_ops, platform_device>;

constexpr platform_driver awblender_platform_driver{
    .driver = {.name = "awblender", .of_match_table = awblender_of_table},
    .probe = awblender_probe,
    .remove = awblender_remove,
};

} // namespace

MODULE(.description = "Allwinner DE2 and DE3 mixer", .init = platform_driver_init<awblender_platform_driver>,
       .exit = platform_driver_exit<awblender_platform_driver>, .of_aliases = awblender_of_table);

} // namespace vestrel::kernel::sun4i
