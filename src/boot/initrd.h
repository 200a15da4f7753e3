// The initrd service: a LoadFile2 protocol on the device path LINUX_INITRD_MEDIA, where the kernel asks for
// it.
#pragma once

#include "src/boot/memory.h"

namespace vestrel::stub {

void initrd_unregister(EFI_HANDLE handle);

using InitrdRegistration = Owner<OpaqueHandle, initrd_unregister>;

/// Offers `initrd`, which is not copied, in place of whatever an earlier loader offers.
Result<InitrdRegistration> initrd_register(Bytes initrd);

/// A copy of what an earlier loader offers; empty if there is nothing, or nothing that can be read.
Buffer acquire_previous_initrd();

} // namespace vestrel::stub
