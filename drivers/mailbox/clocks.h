// The clocks of a GCE. They are prepared once and then switched with its runtime power.
#pragma once

#include <array>

#include "platform/include/clk.h"

namespace vestrel::kernel::gce {

/// Undoes only what it has done, whichever step failed, and all of that when it goes.
class Clocks : Pinned {
public:
    static constexpr size_t max_count = 2;
    /// An entry that nothing fills stays null, which is a clock that does nothing.
    using Handles = std::array<clk*, max_count>;

    static Result<Clocks*> devm_get(device&, u32 count);

    explicit Clocks(const Handles& clocks) : clocks_(clocks) {}
    ~Clocks() { disable(); }

    /// All of them, or none.
    Result<> enable();
    void disable();

private:
    Handles clocks_;
    std::array<Owner<clk, clk_unprepare>, max_count> prepared_;
    std::array<Owner<clk, clk_disable>, max_count> enabled_;
};

} // namespace vestrel::kernel::gce
