// Runtime power management. A device starts suspended and with this service disabled; once enabled, it
// is resumed by its first usage reference and suspended after its last.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

/// Calls nest.
void pm_runtime_enable(device&);
void pm_runtime_disable(device&);
Result<> devm_pm_runtime_enable(device&);

/// Takes a reference, which the caller has to drop even if the resume fails.
Result<> pm_runtime_get_sync(device&);
/// Takes a reference only if the resume succeeds.
Result<> pm_runtime_resume_and_get(device&);

/// Each drops a reference. After the last, the device is suspended: now, soon, or after its delay.
void pm_runtime_put_sync(device&);
void pm_runtime_put(device&);
void pm_runtime_put_autosuspend(device&);

/// Lets the device stay up for this long after it was last marked busy.
void pm_runtime_use_autosuspend(device&, u32 delay_ms);
void pm_runtime_mark_last_busy(device&);

/// Active, or not managed at all.
bool pm_runtime_active(const device&);
bool pm_runtime_status_suspended(const device&);

/// System sleep for a driver whose runtime routines do all that is needed.
Result<> pm_runtime_force_suspend(device&);
Result<> pm_runtime_force_resume(device&);

} // namespace vestrel::kernel
