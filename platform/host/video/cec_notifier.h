// The CEC controller's side of a notifier.
#pragma once

#include <optional>

#include "platform/include/cec_notifier.h"

namespace vestrel::kernel::host {

struct CecConnection {
    u32 connector_id;
    u16 physical_address = CEC_PHYS_ADDR_INVALID;
};

/// Nothing while the transmitter has no notifier.
std::optional<CecConnection> cec_connection(const device& transmitter);

} // namespace vestrel::kernel::host
