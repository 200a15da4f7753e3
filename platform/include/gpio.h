// Output lines, named by the properties "<name>-gpios" of the node of their consumer.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

struct gpio_desc;

/// Leaves the line as it is. enoent when the node does not name it.
Result<gpio_desc*> devm_gpiod_get(device&, const char* name);
/// Null, and no error, when the node does not name it.
Result<gpio_desc*> devm_gpiod_get_optional(device&, const char* name);

/// The value is logical: an active-low line goes low for true. A null line is ignored.
void gpiod_set_value_cansleep(gpio_desc*, bool active);

} // namespace vestrel::kernel
