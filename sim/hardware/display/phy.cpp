// The models of a generic PHY and of a backlight.
#include "sim/hardware/display/phy.h"

namespace vestrel::sim {

namespace {

const ModelFor<Phy> phy_model{"vestrel,phy"};
const ModelFor<Backlight> backlight_model{"vestrel,backlight"};

} // namespace

Phy::Phy(device_node& node) : Switch(node, "on", "off")
{
    host::provide_phy(node, *this);
}

// Touches only its own flag; whether the PHY is powered is the switch's state and changes
// separately.
void Phy::set_initialised(bool initialised)
{
    initialised_ = initialised;
    record_event(name_ + (initialised ? " init" : " exit"));
}

void Phy::configure(const phy_configure_opts& options)
{
    options_ = options;
    // The larger of the two rates is the one recorded: 0 and 594000000 give "<name> 594000000 Hz".
    const u64 rate = std::max(options.mipi_dphy.hs_clk_rate, options.hdmi.tmds_char_rate);
    record_event(name_ + " " + std::to_string(rate) + " Hz");
}

Backlight::Backlight(device_node& node) : Switch(node, "on", "off")
{
    host::provide_backlight(node, [this](bool on) { set(on); });
}

} // namespace vestrel::sim
