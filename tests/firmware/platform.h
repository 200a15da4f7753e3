// The smaller services that only some machines have.
#pragma once

#include <array>
#include <optional>

#include "efi/include/devicetree.h"
#include "efi/include/file.h"
#include "efi/include/memory.h"
#include "efi/include/pci.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

/// Works on the access bits of Memory. A write to a read-only page really faults.
struct MemoryAttributes : EFI_MEMORY_ATTRIBUTE_PROTOCOL, Pinned {
    MemoryAttributes();
};

class DevicetreeFixup : public EFI_DT_FIXUP_PROTOCOL, Pinned {
public:
    struct Call {
        void* devicetree;
        size_t buffer_size;
        u32 flags;
    };

    DevicetreeFixup();

    /// A smaller buffer is refused, with this size.
    size_t needed_size = 0;
    /// Is added to `needed_size` after each refusal.
    size_t growth = 0;
    std::vector<Call> calls;

private:
    EFI_STATUS fixup(void* devicetree, size_t* buffer_size, u32 flags);
};

class PciFunction : public EFI_PCI_IO_PROTOCOL, Pinned {
public:
    struct Identity {
        u16 vendor = 0;
        u16 device = 0;
        u16 class_code = 0;
        u16 command = 0;
        size_t bus = 0;
    };

    explicit PciFunction(Identity identity);

    u16 command() const;

    const EFI_HANDLE handle;

private:
    std::optional<MutableBytes> window(EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset, size_t count);
    EFI_STATUS read(EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset, size_t count, void* buffer);
    EFI_STATUS write(EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset, size_t count, const void* buffer);
    EFI_STATUS get_location(size_t* segment, size_t* bus, size_t* device, size_t* function);

    std::array<u8, 256> config_{};
    size_t bus_;
};

/// An initrd that an earlier loader offers through LoadFile2.
class OfferedInitrd : public EFI_LOAD_FILE2_PROTOCOL, Pinned {
public:
    explicit OfferedInitrd(Blob initrd);

    const EFI_HANDLE handle;
    Blob contents;
    /// What the call that fills the buffer reports, for a service whose initrd changes between the two
    /// calls or that misreports it. That call copies no more than the contents and the report allow.
    std::optional<size_t> filled_size;

private:
    EFI_STATUS load_file(const EFI_DEVICE_PATH* path, BOOLEAN boot_policy, size_t* size, void* buffer);
};

} // namespace vestrel::fake
