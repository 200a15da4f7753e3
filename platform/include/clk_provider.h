// Clocks, as the drivers that supply them see them.
#pragma once

#include <span>

#include "platform/include/clk.h"
#include "platform/include/lock.h"
#include "platform/include/mmio.h"

namespace vestrel::kernel {

struct clk_core;

/// The base of a provider's own record of a clock.
struct clk_hw : Pinned {
    clk_core* core = nullptr;
};

/// Comes with the wanted rate and the present parent; leaves with the best that can be had.
struct clk_rate_request {
    u64 rate;
    u64 best_parent_rate;
    clk_hw* best_parent_hw;
};

/// A clock without the rate operations runs at its parent's rate.
struct clk_ops {
    Result<> (*enable)(clk_hw&) = nullptr;
    void (*disable)(clk_hw&) = nullptr;
    bool (*is_enabled)(clk_hw&) = nullptr;
    u64 (*recalc_rate)(clk_hw&, u64 parent_rate) = nullptr;
    Result<> (*determine_rate)(clk_hw&, clk_rate_request&) = nullptr;
    Result<> (*set_parent)(clk_hw&, u8 index) = nullptr;
    u8 (*get_parent)(clk_hw&) = nullptr;
    Result<> (*set_rate)(clk_hw&, u64 rate, u64 parent_rate) = nullptr;
    int (*get_phase)(clk_hw&) = nullptr;
    Result<> (*set_phase)(clk_hw&, int degrees) = nullptr;
};

/// A rate change may change the parent's rate too.
inline constexpr u32 CLK_SET_RATE_PARENT = 1 << 2;

/// Copied at registration, names and all.
struct clk_init_data {
    const char* name;
    const clk_ops* ops;
    std::span<const char* const> parent_names = {};
    u32 flags = 0;
};

/// Returns a consumer's handle of the new clock. A name that is taken gives eexist.
Result<clk*> clk_register(clk_hw&, const clk_init_data&);
void clk_unregister(clk*);
using RegisteredClock = Owner<clk, clk_unregister>;

clk_hw* clk_hw_get_parent(const clk_hw&);
size_t clk_hw_get_num_parents(const clk_hw&);
clk_hw* clk_hw_get_parent_by_index(const clk_hw&, size_t index);
u64 clk_hw_round_rate(clk_hw*, u64 rate);

/// A clock that one register bit lets through.
struct clk_gate_config {
    const char* name;
    const char* parent_name;
    u32 flags;
    Mmio registers;
    Register reg;
    Field enable;
    spinlock* lock;
};

Result<clk_hw*> clk_hw_register_gate(const clk_gate_config&);
void clk_hw_unregister_gate(clk_hw*);

/// Finds the clock that a consumer's specifier cells name.
using of_clk_lookup = Result<clk_hw*> (*)(std::span<const u32> specifier, void* data);
Result<> of_clk_add_hw_provider(device_node*, of_clk_lookup, void* data);
void of_clk_del_provider(device_node*);

/// The look-up of a provider whose one cell is an index. An empty slot is a clock that does nothing.
struct clk_hw_onecell_data {
    std::span<clk_hw* const> hws;
};
Result<clk_hw*> of_clk_hw_onecell_get(std::span<const u32> specifier, void* onecell_data);

/// The name of entry `index` of the node's "clocks", or null.
const char* of_clk_get_parent_name(const device_node*, size_t index);

} // namespace vestrel::kernel
