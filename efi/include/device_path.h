// Device paths and their conversion to and from text (UEFI 2.10, chapter 10). Nodes have no alignment.
#pragma once

#include "efi/include/memory.h"
#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr u8 HARDWARE_DEVICE_PATH = 1;
inline constexpr u8 HW_MEMMAP_DP = 3;
inline constexpr u8 HW_VENDOR_DP = 4;

inline constexpr u8 MESSAGING_DEVICE_PATH = 3;
inline constexpr u8 MSG_URI_DP = 24;

inline constexpr u8 MEDIA_DEVICE_PATH = 4;
inline constexpr u8 MEDIA_HARDDRIVE_DP = 1;
inline constexpr u8 MEDIA_CDROM_DP = 2;
inline constexpr u8 MEDIA_VENDOR_DP = 3;
inline constexpr u8 MEDIA_FILEPATH_DP = 4;

inline constexpr u8 END_DEVICE_PATH_TYPE = 0x7f;
inline constexpr u8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
inline constexpr u8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xff;

/// The header of every node. A path is a run of nodes, and is passed as a pointer to the first.
struct [[gnu::packed]] EFI_DEVICE_PATH {
    static constexpr EFI_GUID guid = "09576e91-6d3f-11d2-8e39-00a0c969723b"_guid;

    u8 Type;
    u8 SubType;
    u16 Length;

    constexpr bool is(u8 type, u8 sub_type) const { return Type == type && SubType == sub_type; }
};
static_assert(sizeof(EFI_DEVICE_PATH) == 4);
using EFI_DEVICE_PATH_PROTOCOL = EFI_DEVICE_PATH;

inline constexpr EFI_DEVICE_PATH device_path_end_node{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE,
                                                      sizeof(EFI_DEVICE_PATH)};

struct [[gnu::packed]] MEMMAP_DEVICE_PATH {
    EFI_DEVICE_PATH Header;
    EFI_MEMORY_TYPE MemoryType;
    EFI_PHYSICAL_ADDRESS StartingAddress;
    EFI_PHYSICAL_ADDRESS EndingAddress;
};
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24);

struct [[gnu::packed]] VENDOR_DEVICE_PATH {
    EFI_DEVICE_PATH Header;
    EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);

inline constexpr u8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 2;
inline constexpr u8 SIGNATURE_TYPE_GUID = 2;

struct [[gnu::packed]] HARDDRIVE_DEVICE_PATH {
    EFI_DEVICE_PATH Header;
    u32 PartitionNumber;
    u64 PartitionStart;
    u64 PartitionSize;
    EFI_GUID Signature;
    u8 MBRType;
    u8 SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42 && offsetof(HARDDRIVE_DEVICE_PATH, Signature) == 24);

struct [[gnu::packed]] CDROM_DEVICE_PATH {
    EFI_DEVICE_PATH Header;
    u32 BootEntry;
    u64 PartitionStart;
    u64 PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24 && offsetof(CDROM_DEVICE_PATH, PartitionStart) == 8);

/// What these two protocols return is pool memory that the caller frees.
struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
    static constexpr EFI_GUID guid = "8b843e20-8132-4852-90cc-551a4e4a7f1c"_guid;

    UnusedService ConvertDeviceNodeToText;
    char16_t* (*ConvertDevicePathToText)(const EFI_DEVICE_PATH* path, BOOLEAN display_only,
                                         BOOLEAN allow_shortcuts);
};

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
    static constexpr EFI_GUID guid = "05c99a21-c70f-4ad2-8a5f-35df3343f51e"_guid;

    UnusedService ConvertTextToDeviceNode;
    EFI_DEVICE_PATH* (*ConvertTextToDevicePath)(const char16_t* text);
};

} // namespace vestrel::efi
