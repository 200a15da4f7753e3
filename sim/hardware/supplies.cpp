#include "sim/hardware/supplies.h"

#include "platform/host/hardware.h"

namespace vestrel::sim {
namespace {

const ModelFor<Clock> clock_model{"vestrel,clock", "fixed-clock"};
const ModelFor<Reset> reset_model{"vestrel,reset"};
const ModelFor<Regulator> regulator_model{"regulator-fixed"};
const ModelFor<Gpio> gpio_model{"vestrel,gpio"};

} // namespace

Switch::Switch(const device_node& node, const char* on_text, const char* off_text, bool initially_on)
    : name_(node.name), on_text_(on_text), off_text_(off_text), on_(initially_on)
{}

void Switch::set(bool on)
{
    if (std::exchange(on_, on) == on)
        return;
    record_event(name_ + " " + (on ? on_text_ : off_text_));
    for (const auto& watcher : watchers_)
        watcher(on);
}

const clk_ops Clock::ops{
    .enable = [](clk_hw& hw) -> Result<> {
        static_cast<Clock&>(hw).set(true);
        return {};
    },
    .disable = [](clk_hw& hw) { static_cast<Clock&>(hw).set(false); },
    .recalc_rate = [](clk_hw& hw, u64) { return static_cast<Clock&>(hw).rate_; },
    .determine_rate = [](clk_hw& hw, clk_rate_request& request) -> Result<> {
        const auto& clock = static_cast<Clock&>(hw);
        request.rate =
            clock.fixed_ ? clock.rate_ : div_round_closest(request.rate, clock.step_) * clock.step_;
        return {};
    },
    .set_rate = [](clk_hw& hw, u64 rate, u64) -> Result<> {
        auto& clock = static_cast<Clock&>(hw);
        if (std::exchange(clock.rate_, rate) != rate)
            record_event(host::format("%s %lu Hz", clock.name_.c_str(), rate));
        return {};
    },
};

Clock::Clock(device_node& node)
    : Switch(node, "on", "off"), rate_(of_property_read_u32(&node, "clock-frequency").value_or(0)),
      step_(of_property_read_u32(&node, "vestrel,rate-step").value_or(1)),
      fixed_(of_device_is_compatible(&node, "fixed-clock"))
{
    host::provide_clock(node, *this, ops);
}

Reset::Reset(device_node& node) : Switch(node, "asserted", "deasserted", true)
{
    host::provide_reset(node, [this](bool asserted) { set(asserted); });
}

Regulator::Regulator(device_node& node) : Switch(node, "on", "off")
{
    host::provide_regulator(node, [this](bool on) { set(on); });
}

Gpio::Gpio(device_node& node) : Switch(node, "high", "low")
{
    host::provide_gpio(node, [this](bool high) { set(high); });
}

Clock* clock_of(const device_node& node, const char* name)
{
    const auto specifier = host::specifier_named(&node, "clocks", "#clock-cells", "clock-names", name);
    return specifier ? find_model<Clock>(specifier->provider) : nullptr;
}

Reset* reset_of(const device_node& node, const char* name)
{
    const auto specifier = host::specifier_named(&node, "resets", "#reset-cells", "reset-names", name);
    return specifier ? find_model<Reset>(specifier->provider) : nullptr;
}

} // namespace vestrel::sim
