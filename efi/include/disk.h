// Block devices (UEFI 2.10, sections 13.7 and 13.9) and the GUID partition table (section 5.3).
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

struct EFI_BLOCK_IO_MEDIA {
    u32 MediaId;
    BOOLEAN RemovableMedia;
    BOOLEAN MediaPresent;
    BOOLEAN LogicalPartition;
    BOOLEAN ReadOnly;
    BOOLEAN WriteCaching;
    u32 BlockSize;
    u32 IoAlign;
    EFI_LBA LastBlock;
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12 && offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24);

struct EFI_BLOCK_IO_PROTOCOL {
    static constexpr EFI_GUID guid = "964e5b21-6459-11d2-8e39-00a0c969723b"_guid;

    u64 Revision;
    EFI_BLOCK_IO_MEDIA* Media;
    UnusedService Reset;
    UnusedService ReadBlocks;
    UnusedService WriteBlocks;
    UnusedService FlushBlocks;
};

struct EFI_DISK_IO_PROTOCOL {
    static constexpr EFI_GUID guid = "ce345171-ba0b-11d2-8e4f-00a0c969723b"_guid;

    u64 Revision;
    EFI_STATUS (*ReadDisk)(EFI_DISK_IO_PROTOCOL* self, u32 media_id, u64 offset, size_t size, void* buffer);
    UnusedService WriteDisk;
};

inline constexpr EFI_GUID ESP_PARTITION_TYPE_GUID = "c12a7328-f81f-11d2-ba4b-00a0c93ec93b"_guid;

inline constexpr u64 EFI_PTAB_HEADER_ID = 0x5452415020494645; // "EFI PART"
inline constexpr u32 EFI_PTAB_REVISION = 0x10000;

struct [[gnu::packed]] EFI_PARTITION_TABLE_HEADER {
    u64 Signature;
    u32 Revision;
    u32 HeaderSize;
    u32 HeaderCRC32;
    u32 Reserved;
    EFI_LBA MyLBA;
    EFI_LBA AlternateLBA;
    EFI_LBA FirstUsableLBA;
    EFI_LBA LastUsableLBA;
    EFI_GUID DiskGUID;
    EFI_LBA PartitionEntryLBA;
    u32 NumberOfPartitionEntries;
    u32 SizeOfPartitionEntry;
    u32 PartitionEntryArrayCRC32;
};
static_assert(sizeof(EFI_PARTITION_TABLE_HEADER) == 92 &&
              offsetof(EFI_PARTITION_TABLE_HEADER, PartitionEntryLBA) == 72);

struct EFI_PARTITION_ENTRY {
    EFI_GUID PartitionTypeGUID;
    EFI_GUID UniquePartitionGUID;
    EFI_LBA StartingLBA;
    EFI_LBA EndingLBA;
    u64 Attributes;
    char16_t PartitionName[36];
};
static_assert(sizeof(EFI_PARTITION_ENTRY) == 128 && offsetof(EFI_PARTITION_ENTRY, StartingLBA) == 32);

} // namespace vestrel::efi
