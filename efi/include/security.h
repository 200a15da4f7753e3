// Who vouches for an image: the firmware's two authentication hooks (UEFI Platform Initialization 1.8,
// volume 2, chapter 12) and the protocols of the shim first-stage loader.
#pragma once

#include "efi/include/device_path.h"
#include "efi/include/types.h"

namespace vestrel::efi {

struct EFI_SECURITY_ARCH_PROTOCOL {
    static constexpr EFI_GUID guid = "a46423e3-4617-49f1-b9ff-d1bfa9115839"_guid;

    EFI_STATUS (*FileAuthenticationState)(const EFI_SECURITY_ARCH_PROTOCOL* self, u32 authentication_status,
                                          const EFI_DEVICE_PATH* path);
};

struct EFI_SECURITY2_ARCH_PROTOCOL {
    static constexpr EFI_GUID guid = "94ab2f58-1438-4ef1-9152-18941a3a0e68"_guid;

    EFI_STATUS (*FileAuthentication)(const EFI_SECURITY2_ARCH_PROTOCOL* self, const EFI_DEVICE_PATH* path,
                                     const void* file, size_t size, BOOLEAN boot_policy);
};

/// Also the vendor of the shim's variables.
inline constexpr EFI_GUID SHIM_LOCK_PROTOCOL_GUID = "605dab50-e046-4300-abb6-3dd810dd8b23"_guid;
inline constexpr EFI_GUID SHIM_IMAGE_LOADER_PROTOCOL_GUID = "1f492041-fadb-4e59-9e57-7cafe73a55ab"_guid;

struct SHIM_LOCK_PROTOCOL {
    static constexpr EFI_GUID guid = SHIM_LOCK_PROTOCOL_GUID;

    EFI_STATUS (*Verify)(const void* file, u32 size);
};

/// Only its presence matters: it means that the shim stands behind the firmware's image services.
struct SHIM_IMAGE_LOADER_PROTOCOL {
    static constexpr EFI_GUID guid = SHIM_IMAGE_LOADER_PROTOCOL_GUID;
};

} // namespace vestrel::efi
