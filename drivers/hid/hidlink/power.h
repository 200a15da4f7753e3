// Switching a device on and off: for system sleep, for its panel, and for good.
#pragma once

#include "drivers/hid/hidlink/device.h"

namespace vestrel::kernel::hidlink {

Result<> hidlink_core_power_up(hidlink_device&);
void hidlink_core_power_down(hidlink_device&);

/// A forced suspend also cuts the power of a device that may wake the system. It cannot be refused, so
/// the device is down afterwards whatever the result.
enum class Poweroff { unless_wakeup, forced };
Result<> hidlink_core_suspend(hidlink_device&, Poweroff);

/// From now on the panel's callbacks bring the device up and down.
Result<> hidlink_core_follow_panel(hidlink_device&);

} // namespace vestrel::kernel::hidlink
