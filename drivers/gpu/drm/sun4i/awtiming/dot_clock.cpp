// The dot clock of channel 0: a divider in the timing controller, offered to the clock framework.
#include <algorithm>

#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"
#include "drivers/gpu/drm/sun4i/timing.h"

namespace vestrel::kernel::sun4i {
namespace {

// Offers the channel 0 divider, gate and phase as one clock whose parent is the channel 0 clock. A
// rate request first goes through determine_rate, which tries the dividers that the controller
// allows and asks the parent what it can supply; set_rate then writes the divider for the parent
// rate that came of it. Creation needs the controller's registers and channel 0 clock to be in
// place already.
constexpr int degrees_per_step = 120;

struct sun4i_dclk : clk_hw {
    regmap* regs;
    const awtiming_dev* tcon;
};

regmap& registers_of(clk_hw& hw)
{
    return *static_cast<sun4i_dclk&>(hw).regs;
}

Result<> sun4i_dclk_enable(clk_hw& hw)
{
    registers_of(hw).update(dot_clock::reg, dot_clock::running(true));
    return {};
}

void sun4i_dclk_disable(clk_hw& hw)
{
    registers_of(hw).update(dot_clock::reg, dot_clock::running(false));
}

bool sun4i_dclk_is_enabled(clk_hw& hw)
{
    return registers_of(hw).read_field(dot_clock::reg, dot_clock::running);
}

u64 sun4i_dclk_recalc_rate(clk_hw& hw, u64 parent_rate)
{
    // The divider is stored as it is, not less one as in the PHY clock. A zero in the register is
    // read as 1 to avoid dividing by zero.
    return parent_rate / std::max(registers_of(hw).read_field(dot_clock::reg, dot_clock::divider), 1u);
}

/// Finds the smallest divider that is exact, or else the smallest of those that come closest.
Result<> sun4i_dclk_determine_rate(clk_hw& hw, clk_rate_request& request)
{
    const awtiming_dev& tcon = *static_cast<sun4i_dclk&>(hw).tcon;
    const u64 wanted = request.rate;

    // With 0 as the starting rate, a candidate has to come closer to the wanted rate than 0 does.
    // If none does, both rates stay 0.
    request.rate = 0;
    request.best_parent_rate = 0;
    for (u64 divider = tcon.dclk_min_div; divider <= tcon.dclk_max_div; ++divider) {
        const u64 parent_rate = clk_hw_round_rate(clk_hw_get_parent(hw), divider * wanted);
        const u64 rate = quotient_or_zero(parent_rate, divider);
        // For 33 MHz, a divider of 9 asks the parent for 297 MHz; if the parent can give just
        // that, the search ends there.
        const bool exact = parent_rate == divider * wanted;
        if (exact || abs_difference(wanted, rate) < abs_difference(wanted, request.rate)) {
            request.rate = rate;
            request.best_parent_rate = parent_rate;
        }
        if (exact)
            break;
    }
    return {};
}

Result<> sun4i_dclk_set_rate(clk_hw& hw, u64 rate, u64 parent_rate)
{
    registers_of(hw).update(dot_clock::reg, dot_clock::divider(quotient_or_zero(parent_rate, rate)));
    return {};
}

int sun4i_dclk_get_phase(clk_hw& hw)
{
    // The phase is kept in steps of a third of a cycle: 240 degrees is stored as 2, and 180 is
    // rounded down to 1 and reads back as 120.
    return static_cast<int>(registers_of(hw).read_field(channel0::io_polarity, channel0::clock_phase)) *
           degrees_per_step;
}

Result<> sun4i_dclk_set_phase(clk_hw& hw, int degrees)
{
    registers_of(hw).update(channel0::io_polarity, channel0::clock_phase(degrees / degrees_per_step));
    return {};
}

constexpr clk_ops sun4i_dclk_ops{
    .enable = sun4i_dclk_enable,
    .disable = sun4i_dclk_disable,
    .is_enabled = sun4i_dclk_is_enabled,
    .recalc_rate = sun4i_dclk_recalc_rate,
    .determine_rate = sun4i_dclk_determine_rate,
    .set_rate = sun4i_dclk_set_rate,
    .get_phase = sun4i_dclk_get_phase,
    .set_phase = sun4i_dclk_set_phase,
};

} // namespace

Result<> sun4i_dclk_create(device& dev, awtiming_dev& tcon)
{
    const char* const parents[] = {clk_get_name(tcon.channel0_clock)};
    const char* name = TRY(of_property_read_string(dev.of_node, "clock-output-names"));

    sun4i_dclk& dclk = *TRY(devm_new<sun4i_dclk>(dev));
    // Both pointers are set before registration, which may already call the operations.
    dclk.regs = tcon.regs;
    dclk.tcon = &tcon;
    tcon.dclk.reset(TRY(clk_register(
        dclk,
        {.name = name, .ops = &sun4i_dclk_ops, .parent_names = parents, .flags = CLK_SET_RATE_PARENT})));
    return {};
}

void sun4i_dclk_free(awtiming_dev& tcon)
{
    // The clock object belongs to the device, so the clock must be unregistered before the
    // device's memory is released.
    tcon.dclk.reset();
}

} // namespace vestrel::kernel::sun4i
