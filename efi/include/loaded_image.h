// What an application learns about itself and about how it was started (UEFI 2.10, chapter 9, and
// UEFI Shell 2.2, section 2.3).
#pragma once

#include "base/bytes.h"
#include "efi/include/device_path.h"
#include "efi/include/memory.h"
#include "efi/include/system_table.h"

namespace vestrel::efi {

struct EFI_LOADED_IMAGE_PROTOCOL {
    static constexpr EFI_GUID guid = "5b1b31a1-9562-11d2-8e3f-00a0c969723b"_guid;

    u32 Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;

    EFI_HANDLE DeviceHandle;
    const EFI_DEVICE_PATH* FilePath;
    void* Reserved;

    u32 LoadOptionsSize;
    const void* LoadOptions;

    void* ImageBase;
    u64 ImageSize;
    EFI_MEMORY_TYPE ImageCodeType;
    EFI_MEMORY_TYPE ImageDataType;
    UnusedService Unload;
};
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96 &&
              offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64);

/// An image's LoadOptions as they lie in memory. A null pointer means none, whatever the size says.
inline Bytes load_options(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    return {static_cast<const u8*>(image.LoadOptions), image.LoadOptions ? image.LoadOptionsSize : 0};
}

struct EFI_SHELL_PARAMETERS_PROTOCOL {
    static constexpr EFI_GUID guid = "752f3136-4e16-4fdc-a22a-e5f46812f4ca"_guid;

    const char16_t* const* Argv;
    size_t Argc;
    void* StdIn;
    void* StdOut;
    void* StdErr;
};

} // namespace vestrel::efi
