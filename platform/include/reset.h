// Reset lines. A null control does nothing and never fails.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

struct reset_control;

/// By its entry in "reset-names", or the first one when `name` is null; enoent when it is not listed.
Result<reset_control*> devm_reset_control_get_exclusive(device&, const char* name);
/// Null, and no error, when it is not listed.
Result<reset_control*> devm_reset_control_get_optional_exclusive(device&, const char* name);
/// A shared line is asserted only when all of its users that deasserted it have asserted it again.
Result<reset_control*> devm_reset_control_get_shared(device&, const char* name);

void reset_control_assert(reset_control*);
using OutOfReset = Owner<reset_control, reset_control_assert>;
/// The block stays out of reset for as long as the result is held.
Result<OutOfReset> reset_control_deassert(reset_control*);

/// Pulses an exclusive line, which is left deasserted.
Result<> reset_control_reset(reset_control*);

} // namespace vestrel::kernel
