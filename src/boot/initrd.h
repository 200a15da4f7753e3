// The initrd service: a LoadFile2 protocol on the device path LINUX_INITRD_MEDIA, where the kernel looks.
#pragma once

#include "efi/include/file.h"
#include "src/boot/initrd-room.h"
#include "src/boot/memory.h"

namespace vestrel::stub {

struct InitrdLoader : EFI_LOAD_FILE2_PROTOCOL {
    Bytes initrd;
    EFI_HANDLE handle = nullptr;
};

void initrd_unregister(InitrdLoader* loader);

using InitrdRegistration = Owner<InitrdLoader, initrd_unregister>;

/// Offers `initrd`, which is not copied, in place of whatever an earlier loader offers.
Result<InitrdRegistration> initrd_register(Bytes initrd);

/// A copy of what an earlier loader offers; empty if there is nothing, or nothing that can be read.
Buffer acquire_previous_initrd(const InitrdRoom& room);

} // namespace vestrel::stub
