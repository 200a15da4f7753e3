// What the adapters of the I2C core need from its clients' side.
#pragma once

#include "platform/include/i2c_client.h"

namespace vestrel::kernel::host {

/// One for each available child of the adapter's node that has a compatible and an address.
void add_i2c_clients(i2c_adapter&);
void remove_i2c_clients(i2c_adapter&);

} // namespace vestrel::kernel::host
