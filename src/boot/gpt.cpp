// The checks on a GUID partition table (UEFI 2.10, section 5.3.2).
#include "src/boot/gpt.h"

#include "base/math.h"
#include "src/boot/efi-log.h"

namespace vestrel::stub {
namespace {

constexpr u32 max_entries = 1024;

/// The checksum may cover more than the fields that are known today.
struct HeaderBlock {
    EFI_PARTITION_TABLE_HEADER header;
    u8 rest[512 - sizeof header];
};
static_assert(sizeof(HeaderBlock) == 512);

Result<u32> crc32_of(Bytes bytes)
{
    u32 crc = 0;
    TRY(BS->CalculateCrc32(bytes.data(), bytes.size(), &crc));
    return crc;
}

bool is_valid(HeaderBlock block, EFI_LBA lba)
{
    auto& header = block.header;
    if (header.Signature != EFI_PTAB_HEADER_ID || header.HeaderSize < sizeof header ||
        header.HeaderSize > sizeof block || header.Revision != EFI_PTAB_REVISION)
        return false;

    const u32 stored_crc = header.HeaderCRC32;
    header.HeaderCRC32 = 0;
    const auto crc = crc32_of(bytes_of(block).first(header.HeaderSize));
    if (!crc || *crc != stored_crc || header.MyLBA != lba)
        return false;

    return header.SizeOfPartitionEntry >= sizeof(EFI_PARTITION_ENTRY) &&
           header.SizeOfPartitionEntry % sizeof(EFI_PARTITION_ENTRY) == 0 &&
           header.NumberOfPartitionEntries >= 1 && header.NumberOfPartitionEntries <= max_entries;
}

} // namespace

Result<GptEntries> read_gpt_entries(EFI_DISK_IO_PROTOCOL& disk_io, u32 media_id, u32 block_size, EFI_LBA lba,
                                    EFI_LBA* alternate_lba)
{
    const auto read = [&](u64 offset, MutableBytes target) {
        return Result<>{disk_io.ReadDisk(&disk_io, media_id, offset, target.size(), target.data())};
    };

    const auto header_offset = checked_multiply(lba, block_size);
    if (!header_offset)
        return log_debug(EFI_INVALID_PARAMETER, "LBA %lu * block size %u overflow: %m", lba, block_size);
    HeaderBlock block;
    if (const auto done = read(*header_offset, mutable_bytes_of(block)); !done)
        return log_debug(done.error(), "Failed to read GPT header at LBA %lu: %m", lba);
    if (alternate_lba)
        *alternate_lba = block.header.AlternateLBA;
    if (!is_valid(block, lba))
        return log_debug(EFI_NOT_FOUND, "GPT header at LBA %lu is not valid: %m", lba);

    const u32 entry_size = block.header.SizeOfPartitionEntry;
    auto array = Buffer::try_allocate(u64{entry_size} * block.header.NumberOfPartitionEntries);
    if (!array)
        return log_debug(array.error(), "Failed to allocate GPT partition entries: %m");

    const EFI_LBA array_lba = block.header.PartitionEntryLBA;
    const auto array_offset = checked_multiply(array_lba, block_size);
    if (!array_offset)
        return log_debug(EFI_INVALID_PARAMETER, "Partition entry LBA %lu * block size %u overflow: %m",
                         array_lba, block_size);
    if (const auto done = read(*array_offset, *array); !done)
        return log_debug(done.error(), "Failed to read GPT partition entries at LBA %lu: %m", array_lba);

    const u32 expected_crc = block.header.PartitionEntryArrayCRC32;
    const auto crc = crc32_of(*array);
    if (!crc)
        return log_debug(crc.error(), "Failed to calculate CRC32 of GPT partition entries: %m");
    if (*crc != expected_crc)
        return log_debug(EFI_CRC_ERROR,
                         "GPT partition entries CRC32 mismatch (got 0x%08x, expected 0x%08x): %m", *crc,
                         expected_crc);
    return GptEntries{*std::move(array), entry_size};
}

} // namespace vestrel::stub
