#include "drivers/mailbox/clocks.h"

#include "base/scope_guard.h"

namespace vestrel::kernel::gce {
namespace {

Result<Clocks::Handles> get_own_clock(device& dev)
{
    return Clocks::Handles{TRY_PROBE(devm_clk_get(dev, "gce"), dev, "failed to get gce clock\n")};
}

// On a chip with several engines, each needs the clocks of them all.
Result<Clocks::Handles> get_clocks_of_all_engines(device& dev, u32 count)
{
    Clocks::Handles clocks{};
    const NodeRef parent = of_get_parent(dev.of_node);
    for (device_node* engine : of_children(parent.get())) {
        if (const auto id = of_alias_get_id(engine, "gce"); id && *id < count)
            clocks[*id] = TRY_PROBE(devm_get_clk_from_child(dev, engine, nullptr), dev,
                                    "failed to get gce%d clock\n", *id);
    }
    return clocks;
}

} // namespace

// Made after the handles, which are managed too, so that it lets go of them before they are released.
Result<Clocks*> Clocks::devm_get(device& dev, u32 count)
{
    return devm_new<Clocks>(dev, TRY(count > 1 ? get_clocks_of_all_engines(dev, count) : get_own_clock(dev)));
}

Result<> Clocks::enable()
{
    for (size_t i = 0; i < max_count; ++i) {
        if (!prepared_[i]) {
            TRY(clk_prepare(clocks_[i]));
            prepared_[i].reset(clocks_[i]);
        }
    }

    ScopeGuard stop_the_others{[&] { disable(); }};
    for (size_t i = 0; i < max_count; ++i) {
        TRY(clk_enable(clocks_[i]));
        enabled_[i].reset(clocks_[i]);
    }
    stop_the_others.dismiss();
    return {};
}

void Clocks::disable()
{
    for (size_t i = max_count; i-- > 0;)
        enabled_[i].reset();
}

} // namespace vestrel::kernel::gce
