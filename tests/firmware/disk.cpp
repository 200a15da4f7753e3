// Disk I/O over an image in memory, and the writing of partition tables.
#include "tests/firmware/disk.h"

#include <zlib.h>

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

/// Leaves the checksum alone if what it covers is not all there.
u32 checksum(Bytes image, u64 offset, u64 size, u32 fallback)
{
    // The range comes from header fields that a test may have set to nonsense, so it can reach
    // beyond the image.
    const auto covered = slice(image, offset, size);
    return covered ? crc32_z(0, covered->data(), covered->size()) : fallback;
}

DevicePath unused_device_path()
{
    // Two devices must not share a path. Each Disk installs two protocols, so the count has grown
    // by the time the next one asks. The two numbers fill the 16 bytes that a vendor node has for
    // its GUID.
    const u64 unique[2] = {Firmware::current().handles.installations().size()};
    return DevicePath{}.node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, bytes_of(unique));
}

} // namespace

Blob make_gpt(const GptLayout& layout)
{
    Blob image(layout.sectors * layout.sector_size);
    const u64 last = layout.sectors - 1;
    // 128 entries of 128 bytes take 32 sectors of 512 bytes.
    const u64 entry_sectors = div_round_up(layout.entry_count * layout.entry_size, layout.sector_size);

    // Writes one of the two tables, its entries first and then its header. With 1000 sectors and
    // 32 for the entries, the first table has its header at 1 and entries from 2. The second has
    // entries at 967 to 998 and its header at 999, which leaves 34 to 966 usable.
    const auto write_copy = [&](u64 lba, u64 alternate, u64 entries_lba) {
        for (size_t i = 0; i < layout.partitions.size(); ++i)
            write_at(image, entries_lba * layout.sector_size + i * layout.entry_size, layout.partitions[i]);
        write_at(image, lba * layout.sector_size,
                 EFI_PARTITION_TABLE_HEADER{
                     .Signature = *read_at<u64>(blob("EFI PART")),
                     .Revision = 0x10000,
                     .HeaderSize = 92,
                     .MyLBA = lba,
                     .AlternateLBA = alternate,
                     .FirstUsableLBA = 2 + entry_sectors,
                     .LastUsableLBA = last - entry_sectors - 1,
                     .PartitionEntryLBA = entries_lba,
                     .NumberOfPartitionEntries = layout.entry_count,
                     .SizeOfPartitionEntry = layout.entry_size,
                 });
        // Comes last, because the checksums cover the entries and the header as they are in the
        // image.
        seal_gpt_header(image, lba, layout.sector_size);
    };
    write_copy(1, last, 2);
    write_copy(last, 1, last - entry_sectors);
    return image;
}

// Recomputes both checksums of the header at this sector, so a test can change a field or an entry
// and still have a table that passes them. Without room for a header in the image, nothing
// happens.
void seal_gpt_header(Blob& image, u64 lba, u32 sector_size)
{
    const u64 offset = lba * sector_size;
    auto header = read_at<EFI_PARTITION_TABLE_HEADER>(image, offset);
    if (!header)
        return;
    // This checksum is itself part of the header, so it has to be in place before the header's own
    // is computed.
    header->PartitionEntryArrayCRC32 =
        checksum(image, header->PartitionEntryLBA * sector_size,
                 u64{header->NumberOfPartitionEntries} * header->SizeOfPartitionEntry,
                 header->PartitionEntryArrayCRC32);
    // The header's checksum is defined with its own field as zero. It is taken over HeaderSize
    // bytes of the image, not over the structure, so the header is written once with the zero and
    // again with the result.
    header->HeaderCRC32 = 0;
    write_at(image, offset, *header);
    header->HeaderCRC32 = checksum(image, offset, header->HeaderSize, 0);
    write_at(image, offset, *header);
}

// The image has been moved from by the time LastBlock is computed, so its size is read from
// contents.
Disk::Disk(Blob image, u32 block_size)
    : EFI_DISK_IO_PROTOCOL{.Revision = 0x10000, .ReadDisk = method<"ReadDisk", &Disk::read_disk>},
      path(unused_device_path()), handle(Firmware::current().handles.add_device(path)),
      contents(std::move(image)), media{.MediaId = 7,
                                        .MediaPresent = true,
                                        .BlockSize = block_size,
                                        .LastBlock = contents.size() / block_size - 1}
{
    Firmware::current().handles.install(&block_io_, handle);
    Firmware::current().handles.install<EFI_DISK_IO_PROTOCOL>(this, handle);
}

DevicePath Disk::partition_path(u32 number, const EFI_PARTITION_ENTRY& entry) const
{
    // EndingLBA is the last sector that belongs to the partition, hence the 1: from 34 to 133
    // there are 100 sectors.
    return path.partition(number, entry.StartingLBA, entry.EndingLBA - entry.StartingLBA + 1,
                          entry.UniquePartitionGUID);
}

EFI_STATUS Disk::read_disk(u32 media_id, u64 offset, size_t size, void* buffer)
{
    if (media_id != media.MediaId)
        return EFI_MEDIA_CHANGED;
    // Offsets are in bytes and need not fall on a block. A read that goes past the end fails as a
    // whole and copies nothing.
    const auto source = slice(Bytes{contents}, offset, size);
    if (!source)
        return EFI_INVALID_PARAMETER;
    std::ranges::copy(*source, static_cast<u8*>(buffer));
    return EFI_SUCCESS;
}

Volume& add_boot_disk()
{
    Firmware& firmware = Firmware::current();
    const auto& disk = firmware.add<Disk>(make_gpt({.partitions = {boot_partition}}));
    // The volume's path is that of the disk plus the node for partition 1, built from the same
    // entry as the table, so that the application can match the two.
    auto& volume = firmware.add<Volume>(disk.partition_path(1, boot_partition));
    // Makes this volume the device that the application was loaded from.
    firmware.image.DeviceHandle = volume.handle;
    return volume;
}

} // namespace vestrel::fake
