// How the firmware publishes a devicetree (UEFI 2.10, section 4.6), and its service for adjusting one.
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr EFI_GUID EFI_DTB_TABLE_GUID = "b1b621d5-f19c-41a5-830b-d9152c69aae0"_guid;

inline constexpr u32 EFI_DT_APPLY_FIXUPS = 0x1;
inline constexpr u32 EFI_DT_RESERVE_MEMORY = 0x2;

struct EFI_DT_FIXUP_PROTOCOL {
    static constexpr EFI_GUID guid = "e617d64c-fe08-46da-f4dc-bbd5870c7300"_guid;

    u64 Revision;
    EFI_STATUS (*Fixup)(EFI_DT_FIXUP_PROTOCOL* self, void* devicetree, size_t* buffer_size, u32 flags);
};

} // namespace vestrel::efi
