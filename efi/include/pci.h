// Access to a PCI function's configuration space (UEFI 2.10, section 14.4).
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

enum class EFI_PCI_IO_PROTOCOL_WIDTH : u32 { EfiPciIoWidthUint8, EfiPciIoWidthUint16, EfiPciIoWidthUint32 };
using enum EFI_PCI_IO_PROTOCOL_WIDTH;

struct EFI_PCI_IO_PROTOCOL {
    static constexpr EFI_GUID guid = "4cf5b200-68b8-4ca5-9eec-b23e3f50029a"_guid;

    UnusedService PollMem;
    UnusedService PollIo;
    UnusedService Mem[2];
    UnusedService Io[2];
    struct {
        EFI_STATUS (*Read)(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset,
                           size_t count, void* buffer);
        EFI_STATUS (*Write)(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset,
                            size_t count, const void* buffer);
    } Pci;
    UnusedService CopyMem;
    UnusedService Map;
    UnusedService Unmap;
    UnusedService AllocateBuffer;
    UnusedService FreeBuffer;
    UnusedService Flush;
    EFI_STATUS (*GetLocation)(EFI_PCI_IO_PROTOCOL* self, size_t* segment, size_t* bus, size_t* device,
                              size_t* function);
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 48 && offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112);

} // namespace vestrel::efi
