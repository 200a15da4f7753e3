// The runtime services table (UEFI 2.10, section 4.5 and chapter 8).
#pragma once

#include "efi/include/memory.h"
#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = "8be4df61-93ca-11d2-aa0d-00e098032b8c"_guid;

inline constexpr u32 EFI_VARIABLE_NON_VOLATILE = 0x1;
inline constexpr u32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x2;
inline constexpr u32 EFI_VARIABLE_RUNTIME_ACCESS = 0x4;
/// Only a write signed by the key that made the variable may change or delete it.
inline constexpr u32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x20;

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;

    EFI_STATUS (*GetTime)(EFI_TIME* time, void* capabilities);
    UnusedService SetTime;
    UnusedService GetWakeupTime;
    UnusedService SetWakeupTime;

    EFI_STATUS (*SetVirtualAddressMap)(size_t map_size, size_t descriptor_size, u32 descriptor_version,
                                       EFI_MEMORY_DESCRIPTOR* map);
    UnusedService ConvertPointer;

    EFI_STATUS (*GetVariable)(const char16_t* name, const EFI_GUID* vendor, u32* attributes, size_t* size,
                              void* data);
    EFI_STATUS (*GetNextVariableName)(size_t* name_size, char16_t* name, EFI_GUID* vendor);
    EFI_STATUS (*SetVariable)(const char16_t* name, const EFI_GUID* vendor, u32 attributes, size_t size,
                              const void* data);

    UnusedService GetNextHighMonotonicCount;
    UnusedService ResetSystem;
    UnusedService UpdateCapsule;
    UnusedService QueryCapsuleCapabilities;
    UnusedService QueryVariableInfo;
};
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136 && offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 72);

inline constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID = "eb66918a-7eef-402a-842e-931d21c38ae9"_guid;
inline constexpr u32 EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

/// Says which runtime services still work once boot services have ended.
struct EFI_RT_PROPERTIES_TABLE {
    u16 Version;
    u16 Length;
    u32 RuntimeServicesSupported;
};
static_assert(sizeof(EFI_RT_PROPERTIES_TABLE) == 8);

} // namespace vestrel::efi
