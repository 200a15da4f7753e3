// Carries entropy from one boot to the next. All that can be found goes into one digest, from which come
// both a new seed file on the EFI system partition and the seed table for the kernel.
#pragma once

#include "efi/include/loaded_image.h"
#include "src/boot/services.h"

namespace vestrel::stub {

/// Does nothing if an earlier loader has done it, and logs whatever goes wrong.
void refresh_random_seed(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image);

} // namespace vestrel::stub
