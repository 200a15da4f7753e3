// The firmware's random number generator (UEFI 2.10, section 37.5).
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW = "e43176d7-b6e8-4827-b784-7ffdc4b68561"_guid;

struct EFI_RNG_PROTOCOL {
    static constexpr EFI_GUID guid = "3152bca5-eade-433d-862e-c01cdc291f44"_guid;

    UnusedService GetInfo;
    /// A null algorithm asks for the firmware's default.
    EFI_STATUS (*GetRNG)(EFI_RNG_PROTOCOL* self, const EFI_GUID* algorithm, size_t size, void* value);
};

} // namespace vestrel::efi
