// The clock tree, shared by its consumer side and its provider side.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"
#include "platform/include/clk_provider.h"

namespace vestrel::kernel {

/// A clock's counts include one for each child that is itself prepared, enabled or protected.
struct clk_core {
    std::string name;
    /// Null once the clock is unregistered.
    clk_hw* hw;
    const clk_ops* ops;
    u32 flags;
    std::vector<std::string> parent_names;
    size_t parent_index = 0;
    clk_core* parent = nullptr;
    int prepared = 0;
    int enabled = 0;
    int protectors = 0;

    u64 rate() const;
    Result<clk_rate_request> determine_rate(u64 wanted) const;
    Result<> set_rate(u64 wanted);

    Result<> enable();
    void disable();
    /// Adds to, or takes from, the prepare count or the protection count.
    void hold(int clk_core::* count);
    void let_go(int clk_core::* count);

private:
    Result<> reparent(clk_core&);
    void check_gate(bool running) const;
};

/// One consumer's handle, with its own share of the counts.
struct clk {
    clk_core* core;
    int prepared = 0;
    int enabled = 0;
    int exclusive = 0;
    /// The device that got it has let go of it.
    bool released = false;
};

namespace host {

/// Clocks and handles stay until the machine goes, so that a late use is a violation and not a crash.
struct ClockTree : Service {
    struct Provider {
        of_clk_lookup lookup;
        void* data;
    };

    std::deque<clk_core> clocks;
    std::deque<clk> handles;
    std::map<const device_node*, Provider> providers;
    /// The task that is enabling or disabling a clock, if any.
    task_struct* switcher = nullptr;

    clk_core* find(std::string_view name);
    /// eprobe_defer while the provider is not there.
    Result<clk_hw*> look_up(const Specifier&) const;

    void check_released() override;
};

} // namespace host
} // namespace vestrel::kernel
