// The consumer side of the clock tree. Each handle answers for its own share of a clock's counts.

#include "base/scope_guard.h"
#include "platform/host/clk/tree.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/hardware.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

using host::fault_point;

void check_held(const clk* clock)
{
    if (clock && clock->released)
        host::violation("the clock %s is used after its managed handle was released", clk_get_name(clock));
}

/// False for a clock that does nothing.
bool usable(const clk* clock)
{
    check_held(clock);
    if (clock && !clock->core->hw)
        host::violation("the clock %s is used after it was unregistered", clk_get_name(clock));
    return clock && clock->core->hw;
}

bool uncount(clk* clock, int clk::* count, const char* call)
{
    check_held(clock);
    if (!clock)
        return false;
    if (clock->*count == 0) {
        host::violation("unbalanced %s of the clock %s", call, clk_get_name(clock));
        return false;
    }
    --(clock->*count);
    return true;
}

/// A consumer's own claim on the rate does not stand in its own way.
template <class Action>
auto without_own_protection(clk& clock, Action action)
{
    for (int i = 0; i < clock.exclusive; ++i)
        clock.core->let_go(&clk_core::protectors);
    const ScopeGuard protect_again{[&] {
        for (int i = 0; i < clock.exclusive; ++i)
            clock.core->hold(&clk_core::protectors);
    }};
    return action();
}

} // namespace

Result<clk*> devm_get_clk_from_child(device& dev, device_node* node, const char* name)
{
    TRY(fault_point("clk_get", Error::enomem, name ? name : ""));
    const auto specifier = host::specifier_named(node, "clocks", "#clock-cells", "clock-names", name);
    if (!specifier)
        return Error::enoent;
    auto& tree = host::service<host::ClockTree>();
    const clk_hw* hw = TRY(tree.look_up(*specifier));
    if (!hw)
        return nullptr;
    clk& handle = tree.handles.emplace_back(hw->core);
    host::devres_add(dev, [&handle] { handle.released = true; });
    return &handle;
}

Result<clk*> devm_clk_get(device& dev, const char* name)
{
    return devm_get_clk_from_child(dev, dev.of_node, name);
}

Result<clk*> devm_clk_get_enabled(device& dev, const char* name)
{
    return devm_adopt(dev, TRY(clk_prepare_enable(TRY(devm_clk_get(dev, name)))));
}

Result<> clk_prepare(clk* clock)
{
    host::might_sleep("clk_prepare");
    if (!usable(clock))
        return {};
    TRY(fault_point("clk_prepare", Error::eio, clk_get_name(clock)));
    ++clock->prepared;
    clock->core->hold(&clk_core::prepared);
    return {};
}

void clk_unprepare(clk* clock)
{
    host::might_sleep("clk_unprepare");
    if (!uncount(clock, &clk::prepared, "unprepare"))
        return;
    if (clock->enabled && !clock->prepared)
        host::violation("the clock %s is unprepared while it runs", clk_get_name(clock));
    clock->core->let_go(&clk_core::prepared);
}

Result<> host::enable_clock_for_access(clk* clock)
{
    if (!usable(clock))
        return {};
    if (!clock->prepared)
        violation("the clock %s is enabled without being prepared", clk_get_name(clock));
    TRY(clock->core->enable());
    ++clock->enabled;
    return {};
}

Result<> clk_enable(clk* clock)
{
    if (clock)
        TRY(fault_point("clk_enable", Error::eio, clk_get_name(clock)));
    return host::enable_clock_for_access(clock);
}

void clk_disable(clk* clock)
{
    if (uncount(clock, &clk::enabled, "disable") && usable(clock))
        clock->core->disable();
}

Result<RunningClock> clk_prepare_enable(clk* clock)
{
    TRY(clk_prepare(clock));
    ScopeGuard unprepare{[&] { clk_unprepare(clock); }};
    TRY(clk_enable(clock));
    unprepare.dismiss();
    return RunningClock{clock};
}

void clk_disable_unprepare(clk* clock)
{
    clk_disable(clock);
    clk_unprepare(clock);
}

u64 clk_get_rate(clk* clock)
{
    return usable(clock) ? clock->core->rate() : 0;
}

u64 clk_round_rate(clk* clock, u64 rate)
{
    if (!usable(clock))
        return 0;
    return without_own_protection(*clock, [&] { return clk_hw_round_rate(clock->core->hw, rate); });
}

Result<> clk_set_rate(clk* clock, u64 rate)
{
    host::might_sleep("clk_set_rate");
    if (!usable(clock))
        return {};
    TRY(fault_point("clk_set_rate", Error::einval, clk_get_name(clock)));
    return without_own_protection(*clock, [&] { return clock->core->set_rate(rate); });
}

Result<ExclusiveRate> clk_rate_exclusive_get(clk* clock)
{
    if (!usable(clock))
        return nullptr;
    TRY(fault_point("clk_rate_exclusive_get", Error::ebusy, clk_get_name(clock)));
    ++clock->exclusive;
    clock->core->hold(&clk_core::protectors);
    return ExclusiveRate{clock};
}

void clk_rate_exclusive_put(clk* clock)
{
    if (uncount(clock, &clk::exclusive, "release of the rate"))
        clock->core->let_go(&clk_core::protectors);
}

Result<ExclusiveRate> clk_set_rate_exclusive(clk* clock, u64 rate)
{
    TRY(clk_set_rate(clock, rate));
    return clk_rate_exclusive_get(clock);
}

int clk_get_phase(clk* clock)
{
    return usable(clock) && clock->core->ops->get_phase ? clock->core->ops->get_phase(*clock->core->hw) : 0;
}

Result<> clk_set_phase(clk* clock, int degrees)
{
    if (!usable(clock))
        return {};
    const auto set_phase = clock->core->ops->set_phase;
    return set_phase ? set_phase(*clock->core->hw, (degrees % 360 + 360) % 360) : Error::einval;
}

const char* clk_get_name(const clk* clock)
{
    return clock ? clock->core->name.c_str() : nullptr;
}

} // namespace vestrel::kernel
