// A secret that stays the same over the boots of one installation of one operating-system image. It comes
// from a variable that cannot be read once boot services end, a file beside the stub, and the image's id.
#pragma once

#include "efi/include/loaded_image.h"
#include "src/boot/services.h"
#include "src/fundamental/sha256.h"

namespace vestrel::stub {

/// Leaves `secret` alone unless it makes one. On an installation's first boot the variable and the file
/// are made from the random seed table.
Result<> prepare_boot_secret(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, Bytes os_release,
                             Sha256Digest& secret);

} // namespace vestrel::stub
