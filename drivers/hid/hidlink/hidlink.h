// The HID-over-I2C core, as a bus front end uses it. The front end binds to an I2C client, finds out where
// its HID descriptor is and how it is powered, and leaves the rest to these entry points.
#pragma once

#include "platform/include/i2c_client.h"
#include "platform/include/module.h"

namespace vestrel::kernel::hidlink {

/// A front end's record begins with this. An empty slot is skipped.
struct hidlink_ops {
    Result<> (*power_up)(hidlink_ops&) = nullptr;
    void (*power_down)(hidlink_ops&) = nullptr;
    /// The last step of a shutdown.
    void (*shutdown_tail)(hidlink_ops&) = nullptr;
    /// The first step of the restore after hibernation.
    void (*restore_sequence)(hidlink_ops&) = nullptr;
};

/// `quirks` are those of the HID core.
EXPORT Result<> hidlink_core_probe(i2c_client&, hidlink_ops&, u16 descriptor_register, u32 quirks);
EXPORT void hidlink_core_remove(i2c_client&);
EXPORT void hidlink_core_shutdown(i2c_client&);
EXPORT const dev_pm_ops hidlink_core_pm;

} // namespace vestrel::kernel::hidlink
