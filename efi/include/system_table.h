// The system table (UEFI 2.10, chapter 4): an application's way to everything that the firmware offers.
#pragma once

#include <span>

#include "efi/include/boot_services.h"
#include "efi/include/console.h"
#include "efi/include/runtime_services.h"
#include "efi/include/types.h"

namespace vestrel::efi {

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24);

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    const char16_t* FirmwareVendor;
    u32 FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    size_t NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;

    /// The first configuration table with that GUID, or null.
    template <class Table = void>
    Table* find_config_table(EFI_GUID guid) const
    {
        for (const auto& entry : std::span{ConfigurationTable, NumberOfTableEntries}) {
            if (entry.VendorGuid == guid)
                return static_cast<Table*>(entry.VendorTable);
        }
        return nullptr;
    }
};
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120 && offsetof(EFI_SYSTEM_TABLE, BootServices) == 96);

using EFI_IMAGE_ENTRY_POINT = EFI_STATUS (*)(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table);

} // namespace vestrel::efi
