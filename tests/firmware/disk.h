// Disks with block and disk I/O, and the GUID partition tables to put on them.
#pragma once

#include "efi/include/disk.h"
#include "tests/firmware/volume.h"

namespace vestrel::fake {

struct GptLayout {
    u32 sector_size = 512;
    u64 sectors = 1024;
    u32 entry_count = 128;
    u32 entry_size = sizeof(EFI_PARTITION_ENTRY);
    std::vector<EFI_PARTITION_ENTRY> partitions;
};

/// A disk image with both copies of the table.
Blob make_gpt(const GptLayout& layout);
/// Makes the checksums of the header at that sector, and of its entries, right again after an edit.
void seal_gpt_header(Blob& image, u64 lba, u32 sector_size = 512);

class Disk : public EFI_DISK_IO_PROTOCOL, Pinned {
public:
    explicit Disk(Blob image, u32 block_size = 512);

    /// The device path of the partition in that entry of the table, counted from 1.
    DevicePath partition_path(u32 number, const EFI_PARTITION_ENTRY& entry) const;

    const DevicePath path;
    const EFI_HANDLE handle;
    Blob contents;
    EFI_BLOCK_IO_MEDIA media;

private:
    EFI_STATUS read_disk(u32 media_id, u64 offset, size_t size, void* buffer);

    EFI_BLOCK_IO_PROTOCOL block_io_{.Revision = 0x10000, .Media = &media};
};

inline constexpr EFI_PARTITION_ENTRY boot_partition{
    .PartitionTypeGUID = ESP_PARTITION_TYPE_GUID,
    .UniquePartitionGUID = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"_guid,
    .StartingLBA = 64,
    .EndingLBA = 963,
};

/// A disk whose one partition is `boot_partition`, and the volume in it, from which the application was
/// loaded.
Volume& add_boot_disk();

} // namespace vestrel::fake
