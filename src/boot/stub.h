// The boot stub's entry point.
#pragma once

#include "src/boot/services.h"

namespace vestrel::stub {

/// Boots the kernel that the image carries. Returns only if that fails, or if the kernel image returns.
extern "C" EFI_STATUS stub_entry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table);

} // namespace vestrel::stub
