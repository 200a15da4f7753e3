// Where a board's secure firmware plugs into the machine.
#pragma once

#include <functional>

#include "platform/include/smccc.h"

namespace vestrel::kernel::host {

/// On a machine without one, the instruction is undefined and a call is a violation.
void provide_secure_monitor(std::function<i64(const SecureCall&)>);

} // namespace vestrel::kernel::host
