// The PHY clock: a choice of up to two PLL inputs, and a divider.
#include "drivers/gpu/drm/sun4i/awhdmi/phy.h"
#include "drivers/gpu/drm/sun4i/awhdmi/registers.h"

namespace vestrel::kernel::sun4i {
namespace {

// Lets the clock framework derive the pixel clock from one or two PLL inputs through a divider of
// 1 to 16, which the register holds as 0 to 15. Determining a rate only searches for an input and
// a divider; set_parent and set_rate write them. The clock has to be registered, and its handle
// kept in phy.power, before sun8i_phy_clk_tune() can set its rate.
constexpr u32 max_divider = pll_divider::divider.max() + 1;

regmap& registers_of(clk_hw& hw)
{
    return *static_cast<sun8i_phy_clk&>(hw).phy->regs;
}

u8 sun8i_phy_clk_get_parent(clk_hw& hw)
{
    return registers_of(hw).read_field(pll_control::reg, pll_control::parent);
}

Result<> sun8i_phy_clk_set_parent(clk_hw& hw, u8 index)
{
    // The selector is a single bit, so only 0 and 1 fit.
    if (index > pll_control::parent.max())
        return Error::einval;
    registers_of(hw).update(pll_control::reg, pll_control::parent(index));
    return {};
}

u64 sun8i_phy_clk_recalc_rate(clk_hw& hw, u64 parent_rate)
{
    return parent_rate / (registers_of(hw).read_field(pll_divider::reg, pll_divider::divider) + 1);
}

Result<> sun8i_phy_clk_determine_rate(clk_hw& hw, clk_rate_request& request)
{
    const u64 wanted = request.rate;

    // Clearing the request empties best_parent_hw, which makes the first candidate win whatever
    // its rate. Later ones must be strictly closer, so a tie keeps the earlier input and the
    // smaller divider.
    request = {};
    for (size_t index = 0; index < clk_hw_get_num_parents(hw); ++index) {
        clk_hw* parent = clk_hw_get_parent_by_index(hw, index);
        for (u64 divider = 1; divider <= max_divider; ++divider) {
            const u64 parent_rate = clk_hw_round_rate(parent, divider * wanted);
            const clk_rate_request candidate{parent_rate / divider, parent_rate, parent};
            if (parent_rate == divider * wanted) {
                request = candidate;
                return {};
            }
            if (!request.best_parent_hw ||
                abs_difference(wanted, candidate.rate) < abs_difference(wanted, request.rate))
                request = candidate;
        }
        // Rounding down can hit the wanted rate without an exact parent: 301 / 3 gives 100. That
        // is good enough to leave the other input untried.
        if (request.rate == wanted)
            break;
    }
    return {};
}

/// Comes as close as it can without going over.
Result<> sun8i_phy_clk_set_rate(clk_hw& hw, u64 rate, u64 parent_rate)
{
    // From 297 MHz to at most 100 MHz, 2 gives 148.5 and 3 gives 99, so 3 is chosen and 2 is
    // stored. The search ends at 16 in any case.
    u32 divider = 1;
    while (divider < max_divider && parent_rate / divider > rate)
        ++divider;
    registers_of(hw).update(pll_divider::reg, pll_divider::divider(divider - 1));
    return {};
}

constexpr clk_ops sun8i_phy_clk_ops{
    .recalc_rate = sun8i_phy_clk_recalc_rate,
    .determine_rate = sun8i_phy_clk_determine_rate,
    .set_parent = sun8i_phy_clk_set_parent,
    .get_parent = sun8i_phy_clk_get_parent,
    .set_rate = sun8i_phy_clk_set_rate,
};

} // namespace

Result<RegisteredClock> sun8i_phy_clk_create(sun8i_hdmi_phy& phy, bool second_parent)
{
    const char* const names[] = {clk_get_name(phy.pll0), second_parent ? clk_get_name(phy.pll1) : nullptr};
    const auto parents = std::span{names}.first(second_parent ? 2 : 1);
    if (std::ranges::count(parents, nullptr))
        return Error::enodev;

    // Set before registering, because the framework calls the operations during registration and
    // they find the registers through this pointer.
    phy.provider.phy = &phy;
    return RegisteredClock{TRY(clk_register(phy.provider, {.name = "hdmi-phy-clk",
                                                           .ops = &sun8i_phy_clk_ops,
                                                           .parent_names = parents,
                                                           .flags = CLK_SET_RATE_PARENT}))};
}

void sun8i_phy_clk_tune(sun8i_hdmi_phy& phy, u64 rate)
{
    // Comes before the parent is looked up, since setting the rate may change the parent.
    std::ignore = clk_set_rate(phy.power.phy_clock.get(), rate);

    // Disabling the PHY clears the selector, and the clock framework only sets a parent that it changes.
    const bool on_second = clk_hw_get_parent(phy.provider) != clk_hw_get_parent_by_index(phy.provider, 0);
    phy.regs->update(pll_control::reg, pll_control::parent(on_second));
}

} // namespace vestrel::kernel::sun4i
