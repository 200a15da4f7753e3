// What a display driver inherits from the boot: the choice of drivers, the firmware's framebuffer, and
// memory that was set aside.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

/// Whether the kernel was told to leave the display as the firmware set it up.
bool video_firmware_drivers_only();

/// Evicts the firmware's framebuffer if it lies in this range of addresses.
Result<> aperture_remove_conflicting_devices(u64 base, u64 size, const char* name);

/// Claims an entry of the node's "memory-region" for the device; enodev when there is none.
Result<> of_reserved_mem_device_init_by_idx(device&, const device_node*, size_t index);
/// Harmless for a device without a claim.
void of_reserved_mem_device_release(device&);

} // namespace vestrel::kernel
