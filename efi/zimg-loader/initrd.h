// The kernel's initial RAM disk.
#pragma once

#include "efi/include/handoff.h"
#include "efi/zimg-loader/files.h"

namespace vestrel::zimg {

/// Loads the initrd that is on offer through LoadFile2, or else the files named by "initrd=", measures it
/// and installs its table. Gives that table, or null when there is no initrd.
Result<const InitrdTable*> load_initrd(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits);

} // namespace vestrel::zimg
