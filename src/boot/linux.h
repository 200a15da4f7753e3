// Starts the kernel image.
#pragma once

#include "base/bytes.h"
#include "src/boot/services.h"

namespace vestrel::stub {

/// Returns only if the kernel image cannot be started or comes back; nothing of it is left then. The
/// command line may be null and the initrd empty.
EFI_STATUS linux_exec(EFI_HANDLE parent_image, const char16_t* command_line, Bytes kernel, Bytes initrd);

} // namespace vestrel::stub
