// The provider side of the clock tree: registration, parents, gates and look-up by devicetree node.

#include "platform/host/clk/tree.h"
#include "platform/host/faults.h"
#include "platform/host/hardware.h"

namespace vestrel::kernel {
namespace {

host::ClockTree& tree()
{
    return host::service<host::ClockTree>();
}

/// A clock may be registered before its parent, and joins it as soon as it is not in use.
void adopt_orphans()
{
    for (clk_core& core : tree().clocks) {
        if (core.hw && !core.parent && !core.prepared && !core.protectors &&
            core.parent_index < core.parent_names.size())
            core.parent = tree().find(core.parent_names[core.parent_index]);
    }
}

clk_core& add_clock(clk_hw& hw, const clk_init_data& init)
{
    clk_core& core = tree().clocks.emplace_back(
        init.name, &hw, init.ops, init.flags,
        std::vector<std::string>{init.parent_names.begin(), init.parent_names.end()});
    hw.core = &core;
    if (core.parent_names.size() > 1 && core.ops->get_parent)
        core.parent_index = core.ops->get_parent(hw);
    adopt_orphans();
    return core;
}

void remove_clock(clk_core& core)
{
    static constexpr clk_ops no_operations{};
    if (!host::given_back("the registration of the clock " + core.name))
        return;
    if (core.prepared || core.protectors)
        host::violation("the clock %s is unregistered while it is in use", core.name.c_str());
    for (clk_core& other : tree().clocks) {
        if (other.parent == &core)
            other.parent = nullptr;
    }
    core.hw = nullptr;
    core.ops = &no_operations;
}

struct Gate : clk_hw {
    explicit Gate(const clk_gate_config& gate_config) : config(gate_config) {}

    static void set(clk_hw& hw, bool open)
    {
        const clk_gate_config& config = static_cast<Gate&>(hw).config;
        const auto locked = spin_lock_irqsave(*config.lock);
        config.registers.update(config.reg, config.enable(open));
    }

    clk_gate_config config;
};

constexpr clk_ops gate_ops{
    .enable = [](clk_hw& hw) -> Result<> {
        Gate::set(hw, true);
        return {};
    },
    .disable = [](clk_hw& hw) { Gate::set(hw, false); },
};

} // namespace

Result<clk*> clk_register(clk_hw& hw, const clk_init_data& init)
{
    TRY(host::fault_point("clk_register", Error::enomem, init.name));
    if (tree().find(init.name))
        return Error::eexist;
    clk_core& core = add_clock(hw, init);
    host::taken("the registration of the clock " + core.name);
    return &tree().handles.emplace_back(&core);
}

void clk_unregister(clk* clock)
{
    remove_clock(*clock->core);
}

clk_hw* clk_hw_get_parent(const clk_hw& hw)
{
    return hw.core->parent ? hw.core->parent->hw : nullptr;
}

size_t clk_hw_get_num_parents(const clk_hw& hw)
{
    return hw.core->parent_names.size();
}

clk_hw* clk_hw_get_parent_by_index(const clk_hw& hw, size_t index)
{
    const clk_core* parent =
        index < clk_hw_get_num_parents(hw) ? tree().find(hw.core->parent_names[index]) : nullptr;
    return parent ? parent->hw : nullptr;
}

u64 clk_hw_round_rate(clk_hw* hw, u64 rate)
{
    return hw ? hw->core->determine_rate(rate).value_or({}).rate : 0;
}

Result<clk_hw*> clk_hw_register_gate(const clk_gate_config& config)
{
    auto gate = TRY(make_box<Gate>(config));
    const std::span parents{&config.parent_name, config.parent_name ? 1U : 0U};
    TRY(clk_register(
        *gate, {.name = config.name, .ops = &gate_ops, .parent_names = parents, .flags = config.flags}));
    return gate.release();
}

void clk_hw_unregister_gate(clk_hw* hw)
{
    const Box<Gate> gate{static_cast<Gate*>(hw)};
    remove_clock(*gate->core);
}

Result<> of_clk_add_hw_provider(device_node* node, of_clk_lookup lookup, void* data)
{
    TRY(host::fault_point("of_clk_add_hw_provider", Error::enomem, node->name));
    tree().providers[node] = {lookup, data};
    host::taken("the clock provider " + node->path);
    return {};
}

void of_clk_del_provider(device_node* node)
{
    if (host::given_back("the clock provider " + node->path))
        tree().providers.erase(node);
}

Result<clk_hw*> of_clk_hw_onecell_get(std::span<const u32> specifier, void* onecell_data)
{
    const auto hws = static_cast<const clk_hw_onecell_data*>(onecell_data)->hws;
    if (specifier.empty() || specifier[0] >= hws.size())
        return Error::einval;
    return hws[specifier[0]];
}

const char* of_clk_get_parent_name(const device_node* node, size_t index)
{
    const auto specifier = host::specifier_at(node, "clocks", "#clock-cells", index);
    const clk_hw* hw = specifier ? tree().look_up(*specifier).value_or(nullptr) : nullptr;
    return hw ? hw->core->name.c_str() : nullptr;
}

void host::provide_clock(const device_node& node, clk_hw& hw, const clk_ops& ops)
{
    add_clock(hw, {.name = node.name.c_str(), .ops = &ops});
    const auto the_one = [](std::span<const u32>, void* data) -> Result<clk_hw*> {
        return static_cast<clk_hw*>(data);
    };
    tree().providers[&node] = {the_one, &hw};
}

} // namespace vestrel::kernel
