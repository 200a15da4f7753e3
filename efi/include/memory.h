// Pages, the memory map and the memory-attribute protocol (UEFI 2.10, sections 7.2 and 37.7).
#pragma once

#include "base/math.h"
#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr u64 EFI_PAGE_SIZE = 4 * KiB;

/// The number of pages that hold `size` bytes.
constexpr u64 pages_for(u64 size)
{
    return div_round_up(size, EFI_PAGE_SIZE);
}

enum class EFI_ALLOCATE_TYPE : u32 { AllocateAnyPages, AllocateMaxAddress, AllocateAddress };
using enum EFI_ALLOCATE_TYPE;

enum class EFI_MEMORY_TYPE : u32 {
    EfiReservedMemoryType,
    EfiLoaderCode,
    EfiLoaderData,
    EfiBootServicesCode,
    EfiBootServicesData,
    EfiRuntimeServicesCode,
    EfiRuntimeServicesData,
    EfiConventionalMemory,
    EfiUnusableMemory,
    EfiACPIReclaimMemory,
    EfiACPIMemoryNVS,
    EfiMemoryMappedIO,
    EfiMemoryMappedIOPortSpace,
    EfiPalCode,
    EfiPersistentMemory,
    EfiUnacceptedMemoryType,
};
using enum EFI_MEMORY_TYPE;

inline constexpr u64 EFI_MEMORY_WB = 0x8;
inline constexpr u64 EFI_MEMORY_RP = 0x2000;
inline constexpr u64 EFI_MEMORY_XP = 0x4000;
inline constexpr u64 EFI_MEMORY_MORE_RELIABLE = 0x10000;
inline constexpr u64 EFI_MEMORY_RO = 0x20000;
inline constexpr u64 EFI_MEMORY_SP = 0x40000;
inline constexpr u64 EFI_MEMORY_HOT_PLUGGABLE = 0x100000;
inline constexpr u64 EFI_MEMORY_RUNTIME = u64{1} << 63;

inline constexpr u32 EFI_MEMORY_DESCRIPTOR_VERSION = 1;

/// In a memory map these lie as far apart as the firmware says, which is usually more than their size.
struct EFI_MEMORY_DESCRIPTOR {
    EFI_MEMORY_TYPE Type;
    EFI_PHYSICAL_ADDRESS PhysicalStart;
    EFI_VIRTUAL_ADDRESS VirtualStart;
    u64 NumberOfPages;
    u64 Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40 && offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);

struct EFI_MEMORY_ATTRIBUTE_PROTOCOL {
    static constexpr EFI_GUID guid = "f4560cf6-40ec-4b4a-a192-bf1d57d0b189"_guid;

    EFI_STATUS (*GetMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, EFI_PHYSICAL_ADDRESS base,
                                      u64 length, u64* attributes);
    EFI_STATUS (*SetMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, EFI_PHYSICAL_ADDRESS base,
                                      u64 length, u64 attributes);
    EFI_STATUS (*ClearMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, EFI_PHYSICAL_ADDRESS base,
                                        u64 length, u64 attributes);
};

} // namespace vestrel::efi
