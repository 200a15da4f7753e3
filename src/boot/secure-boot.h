// Secure Boot: whether it is on, whether shim is in charge of it, and a way to vouch for one image that
// the firmware itself would refuse.
#pragma once

#include "base/bytes.h"
#include "src/boot/services.h"

namespace vestrel::stub {

bool secure_boot_is_on();
bool shim_lock_present();
bool shim_image_loader_present();

/// Whether the firmware has both protocols that an override hooks.
bool security_override_available();

/// Decides on an image. `file` has no data when the firmware asks about the path alone.
using SecurityValidator = bool (*)(const void* context, const EFI_DEVICE_PATH* device_path, Bytes file);

/// While it lives, the firmware accepts what the validator accepts, and judges the rest as before.
class SecurityOverride : Pinned {
public:
    SecurityOverride(SecurityValidator validator, const void* context);
    ~SecurityOverride();
};

/// Accepts what shim's keys vouch for.
bool shim_verify_validator(const void* context, const EFI_DEVICE_PATH* device_path, Bytes file);

} // namespace vestrel::stub
