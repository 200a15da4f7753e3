#include "platform/host/clk/tree.h"

#include <algorithm>

#include "base/scope_guard.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

/// One task at a time switches clocks, in atomic context, and may switch others from within. A gate is
/// a register access, at which a second task could otherwise find the count and the gate at odds.
class Switching : Pinned {
public:
    Switching() : outer_(switcher() == &host::current_task() ? switcher() : nullptr)
    {
        if (switcher() != outer_)
            host::spin_until([] { return !switcher(); });
        switcher() = &host::current_task();
        ++switcher()->atomic_depth;
    }

    ~Switching() { --std::exchange(switcher(), outer_)->atomic_depth; }

private:
    static task_struct*& switcher() { return host::service<host::ClockTree>().switcher; }

    task_struct* outer_;
};

} // namespace

u64 clk_core::rate() const
{
    const u64 parent_rate = parent ? parent->rate() : 0;
    return ops->recalc_rate ? ops->recalc_rate(*hw, parent_rate) : parent_rate;
}

Result<clk_rate_request> clk_core::determine_rate(u64 wanted) const
{
    clk_rate_request request{wanted, parent ? parent->rate() : 0, parent ? parent->hw : nullptr};
    if (!protectors && ops->determine_rate)
        TRY(ops->determine_rate(*hw, request));
    else if (!protectors && parent && flags & CLK_SET_RATE_PARENT)
        request.rate = request.best_parent_rate = TRY(parent->determine_rate(wanted)).rate;
    else
        request.rate = rate();
    return request;
}

Result<> clk_core::set_rate(u64 wanted)
{
    if (protectors)
        return wanted == rate() ? Error::none : Error::ebusy;

    const clk_rate_request request = TRY(determine_rate(wanted));
    if (request.best_parent_hw && request.best_parent_hw->core != parent)
        TRY(reparent(*request.best_parent_hw->core));
    if (parent && flags & CLK_SET_RATE_PARENT && request.best_parent_rate != parent->rate())
        TRY(parent->set_rate(request.best_parent_rate));
    return ops->set_rate ? ops->set_rate(*hw, request.rate, parent ? parent->rate() : 0) : Result<>{};
}

// A running clock has both parents running while it changes over.
Result<> clk_core::reparent(clk_core& wanted)
{
    const size_t index = std::ranges::find(parent_names, wanted.name) - parent_names.begin();
    if (!ops->set_parent || index == parent_names.size())
        return Error::einval;
    if (enabled)
        TRY(wanted.enable());
    if (prepared)
        wanted.hold(&clk_core::prepared);

    const Result<> changed = ops->set_parent(*hw, index);
    clk_core* unused = changed ? std::exchange(parent, &wanted) : &wanted;
    if (changed)
        parent_index = index;
    if (unused && enabled)
        unused->disable();
    if (unused && prepared)
        unused->let_go(&clk_core::prepared);
    return changed;
}

Result<> clk_core::enable()
{
    const Switching switching;
    if (enabled++ > 0)
        return {};
    ScopeGuard uncount{[&] { --enabled; }};
    if (parent)
        TRY(parent->enable());
    if (const auto opened = ops->enable ? ops->enable(*hw) : Result<>{}; !opened) {
        if (parent)
            parent->disable();
        return opened;
    }
    uncount.dismiss();
    check_gate(true);
    return {};
}

void clk_core::disable()
{
    const Switching switching;
    if (--enabled > 0)
        return;
    if (ops->disable)
        ops->disable(*hw);
    check_gate(false);
    if (parent)
        parent->disable();
}

// A gate that reads back otherwise than it was set has its bit wrong in one of the two operations.
void clk_core::check_gate(bool running) const
{
    if (ops->is_enabled && ops->is_enabled(*hw) != running)
        host::violation("the clock %s says it is %s after it was %s", name.c_str(), running ? "off" : "on",
                        running ? "enabled" : "disabled");
}

void clk_core::hold(int clk_core::* count)
{
    if ((this->*count)++ == 0 && parent)
        parent->hold(count);
}

void clk_core::let_go(int clk_core::* count)
{
    if (--(this->*count) == 0 && parent)
        parent->let_go(count);
}

namespace host {

clk_core* ClockTree::find(std::string_view name)
{
    const auto found =
        std::ranges::find_if(clocks, [&](const clk_core& core) { return core.hw && core.name == name; });
    return found == clocks.end() ? nullptr : &*found;
}

Result<clk_hw*> ClockTree::look_up(const Specifier& specifier) const
{
    const auto found = providers.find(specifier.provider);
    if (found == providers.end())
        return Error::eprobe_defer;
    return found->second.lookup(specifier.cells, found->second.data);
}

void ClockTree::check_released()
{
    for (const clk& handle : handles) {
        if (handle.prepared || handle.enabled || handle.exclusive) {
            violation("never given back: the clock %s (prepared %d, enabled %d, exclusive %d)",
                      handle.core->name.c_str(), handle.prepared, handle.enabled, handle.exclusive);
        }
    }
}

} // namespace host
} // namespace vestrel::kernel
