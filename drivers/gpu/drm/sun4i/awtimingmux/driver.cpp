// The TCON TOP: routes two mixers to up to four timing controllers, one of those to HDMI, and gates clocks.
#include <bit>

#include "drivers/gpu/drm/sun4i/awtimingmux/registers.h"
#include "drivers/gpu/drm/sun4i/timing_mux.h"
#include "platform/include/clk_provider.h"
#include "platform/include/component.h"
#include "platform/include/platform_device.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::sun4i {
namespace {

constexpr int port_count = 4;
constexpr u32 all_ports = bit(port_count) - 1;

struct awtimingmux_quirks {
    bool has_tcon_tv1;
    bool has_dsi;
};

constexpr awtimingmux_quirks sun8i_r40_tcon_top_quirks{.has_tcon_tv1 = true, .has_dsi = true};
constexpr awtimingmux_quirks sun20i_d1_tcon_top_quirks{.has_tcon_tv1 = false, .has_dsi = true};
constexpr awtimingmux_quirks sun50i_h6_tcon_top_quirks{.has_tcon_tv1 = false, .has_dsi = false};

/// The index by which a consumer names a gate.
enum GateSlot { tcon_tv0_slot, tcon_tv1_slot, dsi_slot, slot_count };

using Gate = Owner<clk_hw, clk_hw_unregister_gate>;
using Gates = std::array<Gate, slot_count>;

struct awtimingmux_dev {
    RunningClock bus_clock;
    Gates gates;
    std::array<clk_hw*, slot_count> slots;
    clk_hw_onecell_data provider{slots};
    Mmio regs;
    OutOfReset reset;
    /// Bit n: a timing controller is wired to port n.
    u32 connected_ports;
    /// The gates take it too, since they share their register with the HDMI source.
    spinlock lock{"awtimingmux.lock"};
};

Result<awtimingmux_dev*> tcon_top_of(const device& dev)
{
    if (!node_is_tcon_top(dev.of_node) || !dev.driver_data) {
        dev_err(dev, "Device is not TCON TOP!\n");
        return Error::einval;
    }
    return dev_get_drvdata<awtimingmux_dev>(dev);
}

/// Where a mixer goes that has to leave `taken`: if possible, to a port that has a timing controller.
u32 other_port(u32 connected_ports, int taken)
{
    const u32 candidates = connected_ports & ~bit(taken);
    return std::countr_zero(candidates ? candidates : all_ports & ~bit(taken));
}

u32 ports_behind(const device_node* node, u32 graph_port)
{
    const NodeRef port = of_graph_get_port_by_id(node, graph_port);
    u32 ports = 0;
    for (const device_node* endpoint : of_children(port.get())) {
        const auto parsed = of_graph_parse_endpoint(endpoint);
        if (parsed && parsed->id < port_count)
            ports |= bit(parsed->id);
    }
    return ports;
}

Result<Gate> awtimingmux_register_gate(device& dev, awtimingmux_dev& top, const char* input, Field enable,
                                       size_t output_index)
{
    const size_t input_index = TRY(of_property_match_string(dev.of_node, "clock-names", input));
    const char* parent = of_clk_get_parent_name(dev.of_node, input_index);
    const char* name = TRY(of_property_read_string(dev.of_node, "clock-output-names", output_index));
    return Gate{TRY(clk_hw_register_gate({
        .name = name,
        .parent_name = parent,
        .flags = CLK_SET_RATE_PARENT,
        .registers = top.regs,
        .reg = gates::reg,
        .enable = enable,
        .lock = &top.lock,
    }))};
}

/// The names of the outputs leave no gap for a gate that the chip lacks; the slots do.
Result<Gates> register_gates(device& dev, awtimingmux_dev& top)
{
    const auto& quirks = *device_get_match_data<awtimingmux_quirks>(dev);

    Gates registered;
    size_t output = 0;
    registered[tcon_tv0_slot] =
        TRY(awtimingmux_register_gate(dev, top, "tcon-tv0", gates::tcon_tv0, output++));
    if (quirks.has_tcon_tv1)
        registered[tcon_tv1_slot] =
            TRY(awtimingmux_register_gate(dev, top, "tcon-tv1", gates::tcon_tv1, output++));
    if (quirks.has_dsi)
        registered[dsi_slot] = TRY(awtimingmux_register_gate(dev, top, "dsi", gates::dsi, output++));
    return registered;
}

Result<> awtimingmux_bind(device& dev, device&, void*)
{
    awtimingmux_dev& top = *TRY(devm_new<awtimingmux_dev>(dev));
    top.connected_ports = ports_behind(dev.of_node, tcon_top_port::mixer0_output) |
                          ports_behind(dev.of_node, tcon_top_port::mixer1_output);

    reset_control* reset =
        TRY_LOG(devm_reset_control_get_exclusive(dev, nullptr), dev, "Couldn't get our reset line\n");
    clk* bus = TRY_LOG(devm_clk_get(dev, "bus"), dev, "Couldn't get the bus clock\n");
    top.regs = TRY(devm_platform_ioremap_resource(dev, 0));

    OutOfReset out_of_reset =
        TRY_LOG(reset_control_deassert(reset), dev, "Could not deassert ctrl reset control\n");
    RunningClock running_bus = TRY_LOG(clk_prepare_enable(bus), dev, "Could not enable bus clock\n");
    top.regs.write(port_select::reg, 0);
    top.regs.write(gates::reg, 0);

    Gates registered = TRY(register_gates(dev, top));
    for (size_t slot = 0; slot < slot_count; ++slot)
        top.slots[slot] = registered[slot].get();
    TRY(of_clk_add_hw_provider(dev.of_node, of_clk_hw_onecell_get, &top.provider));

    top.gates = std::move(registered);
    top.bus_clock = std::move(running_bus);
    top.reset = std::move(out_of_reset);
    dev.driver_data = &top;
    return {};
}

void awtimingmux_unbind(device& dev, device&, void*)
{
    auto& top = *static_cast<awtimingmux_dev*>(std::exchange(dev.driver_data, nullptr));
    of_clk_del_provider(dev.of_node);
    top.gates = {};
    top.bus_clock.reset();
    top.reset.reset();
}

constexpr component_ops awtimingmux_ops{.bind = awtimingmux_bind, .unbind = awtimingmux_unbind};
constexpr auto awtimingmux_probe = component_probe<awtimingmux_ops, platform_device>;
constexpr auto awtimingmux_remove = component_remove<awtimingmux_ops, platform_device>;

constexpr platform_driver awtimingmux_platform_driver{
    .driver = {.name = "awtimingmux", .of_match_table = awtimingmux_of_table},
    .probe = awtimingmux_probe,
    .remove = awtimingmux_remove,
};

} // namespace

constexpr std::array<of_device_id, 3> awtimingmux_of_table{{
    {"allwinner,sun8i-r40-tcon-top", &sun8i_r40_tcon_top_quirks},
    {"allwinner,sun20i-d1-tcon-top", &sun20i_d1_tcon_top_quirks},
    {"allwinner,sun50i-h6-tcon-top", &sun50i_h6_tcon_top_quirks},
}};

Result<> awtimingmux_de_config(device& tcon_top, int mixer, int port)
{
    awtimingmux_dev& top = *TRY(tcon_top_of(tcon_top));
    if (mixer < 0 || mixer > 1) {
        dev_err(tcon_top, "Mixer index is too high!\n");
        return Error::einval;
    }
    if (port < 0 || port >= port_count) {
        dev_err(tcon_top, "TCON index is invalid!\n");
        return Error::einval;
    }

    const Field own = port_select::of_mixer[mixer];
    const Field other = port_select::of_mixer[1 - mixer];

    const auto guard = spin_lock_irqsave(top.lock);
    const u32 routes = top.regs.read(port_select::reg);
    Bits change = own(port);
    if (std::cmp_equal(other.from(routes), port))
        change |= other(other_port(top.connected_ports, port));
    top.regs.write(port_select::reg, (routes & ~change.mask) | change.value);
    return {};
}

Result<> awtimingmux_set_hdmi_src(device& tcon_top, int port)
{
    awtimingmux_dev& top = *TRY(tcon_top_of(tcon_top));
    if (port != 2 && port != 3) {
        dev_err(tcon_top, "TCON index must be 2 or 3!\n");
        return Error::einval;
    }

    const auto guard = spin_lock_irqsave(top.lock);
    top.regs.update(gates::reg, gates::hdmi_source(port - 1));
    return {};
}

MODULE(.description = "Allwinner TCON TOP", .init = platform_driver_init<awtimingmux_platform_driver>,
       .exit = platform_driver_exit<awtimingmux_platform_driver>, .of_aliases = awtimingmux_of_table);

} // namespace vestrel::kernel::sun4i
