// Clocks, as their consumers see them. A null clock does nothing and never fails.
#pragma once

#include "base/owner.h"
#include "platform/include/device.h"

namespace vestrel::kernel {

struct clk;

/// By its entry in "clock-names", or the first one when `name` is null. A clock that the node does not
/// list gives enoent; one whose provider is not there yet, eprobe_defer.
Result<clk*> devm_clk_get(device&, const char* name);
/// The same, running until the driver lets go of the device.
Result<clk*> devm_clk_get_enabled(device&, const char* name);
/// A clock of another node than the device's own.
Result<clk*> devm_get_clk_from_child(device&, device_node*, const char* name);

/// Preparing may sleep; enabling does not.
Result<> clk_prepare(clk*);
void clk_unprepare(clk*);
Result<> clk_enable(clk*);
void clk_disable(clk*);

void clk_disable_unprepare(clk*);
using RunningClock = Owner<clk, clk_disable_unprepare>;
/// The clock runs for as long as the result is held, so one that failed to start is never stopped.
Result<RunningClock> clk_prepare_enable(clk*);

/// Rates are in Hz.
u64 clk_get_rate(clk*);
u64 clk_round_rate(clk*, u64 rate);
Result<> clk_set_rate(clk*, u64 rate);

void clk_rate_exclusive_put(clk*);
using ExclusiveRate = Owner<clk, clk_rate_exclusive_put>;
/// While the result is held, no other consumer can change the rate of this clock or of its ancestors.
Result<ExclusiveRate> clk_rate_exclusive_get(clk*);
Result<ExclusiveRate> clk_set_rate_exclusive(clk*, u64 rate);

int clk_get_phase(clk*);
Result<> clk_set_phase(clk*, int degrees);

const char* clk_get_name(const clk*);

} // namespace vestrel::kernel
