// The small parts round a display output (see sim/boards/display.dtsi).
#pragma once

#include "platform/host/video/video.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

/// "<name> init", "<name> exit", "<name> on", "<name> off", and "<name> <rate> Hz" when it is configured.
class Phy : public Switch, host::PhyProvider {
public:
    explicit Phy(device_node&);

    bool initialised() const { return initialised_; }
    PhyMode mode() const { return mode_; }
    const phy_configure_opts& options() const { return options_; }

private:
    void set_initialised(bool) override;
    void set_powered(bool on) override { set(on); }
    void set_mode(PhyMode mode) override { mode_ = mode; }
    void configure(const phy_configure_opts&) override;

    bool initialised_ = false;
    PhyMode mode_ = PhyMode::unset;
    phy_configure_opts options_;
};

/// "<name> on", "<name> off".
class Backlight : public Switch {
public:
    explicit Backlight(device_node&);
};

} // namespace vestrel::sim
