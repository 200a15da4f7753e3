// The clocks, resets, regulators and GPIO lines of a board, one node each (see sim/boards/parts.dtsi).
// Each records its changes as events under the name of its node.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/include/clk_provider.h"
#include "sim/hardware/model.h"

namespace vestrel::sim {

/// Something that is either on or off, and tells those who watch it.
class Switch : public Model {
public:
    bool on() const { return on_; }
    void watch(std::function<void(bool on)> watcher) { watchers_.push_back(std::move(watcher)); }

protected:
    Switch(const device_node&, const char* on_text, const char* off_text, bool initially_on = false);
    void set(bool on);

    const std::string name_;

private:
    const char* on_text_;
    const char* off_text_;
    bool on_;
    std::vector<std::function<void(bool)>> watchers_;
};

/// "<name> on", "<name> off", "<name> <rate> Hz". A "fixed-clock" keeps its "clock-frequency"; a
/// "vestrel,clock" takes any rate, or the nearest multiple of "vestrel,rate-step" if it has one.
class Clock : public Switch, clk_hw {
public:
    explicit Clock(device_node&);

    u64 rate() const { return rate_; }

private:
    static const clk_ops ops;

    u64 rate_;
    u64 step_;
    bool fixed_;
};

/// "<name> asserted", "<name> deasserted". It starts asserted, which is its `on`.
class Reset : public Switch {
public:
    explicit Reset(device_node&);
};

/// "<name> on", "<name> off".
class Regulator : public Switch {
public:
    explicit Regulator(device_node&);
};

/// "<name> high", "<name> low". It starts low.
class Gpio : public Switch {
public:
    explicit Gpio(device_node&);
};

/// What a block's node lists under this name (null: the first), or null. For a supply or a GPIO line,
/// linked_model on its property does.
Clock* clock_of(const device_node&, const char* name);
Reset* reset_of(const device_node&, const char* name);

} // namespace vestrel::sim
