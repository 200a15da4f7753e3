// From a partition's device path to its disk, and from the disk's table back to a partition.
#include "src/boot/part-discovery.h"

#include "base/math.h"
#include "src/boot/efi-log.h"
#include "src/boot/gpt.h"

namespace vestrel::stub {
namespace {

// find_device cuts the last hard drive node off a device's path, reads the GPT of the disk that
// the rest leads to, and puts a node for the first matching entry in place of the one cut off.
// disk_partition_uuid_string takes a GUID straight from a hard drive node if it can; otherwise it
// follows a CD-ROM node to the disk and looks for an ESP that starts at the same byte. Both check
// the medium before they read a table from it.
constexpr u32 min_block_size = 512;
constexpr u32 max_block_size = 4096;
// Block 0 is left to the protective MBR.
constexpr EFI_LBA primary_header_lba = 1;

String16 uuid_text(EFI_GUID uuid)
{
    // Data1 to Data3 are integers and print as numbers, whatever their byte order in memory; Data4
    // is a string of bytes and prints in memory order.
    const u8* bytes = uuid.Data4;
    return format_to_string16("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", uuid.Data1, uuid.Data2,
                              uuid.Data3, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
                              bytes[6], bytes[7]);
}

/// Null if the path has none.
const EFI_DEVICE_PATH* last_media_node(const EFI_DEVICE_PATH* path, u8 sub_type)
{
    // The walk goes on after a match, so that of several such nodes the innermost one wins.
    const EFI_DEVICE_PATH* last = nullptr;
    for (; !device_path_is_end(path); path = device_path_next_node(path)) {
        if (path->is(MEDIA_DEVICE_PATH, sub_type))
            last = path;
    }
    return last;
}

/// The device that `path` leads to before its node `partition`.
Result<EFI_HANDLE> locate_disk(const EFI_DEVICE_PATH* path, const EFI_DEVICE_PATH* partition)
{
    const DevicePath disk_path = device_path_replace_node(path, partition, nullptr);
    // The lookup moves the pointer that it is given on to the unmatched rest of the path, so it
    // gets a separate one and disk_path keeps the start.
    const EFI_DEVICE_PATH* remaining = disk_path.get();
    const EFI_HANDLE disk = TRY(BS->locate_device_path<EFI_BLOCK_IO_PROTOCOL>(remaining));

    // A firmware in a hurry connects only the partition that it boots from.
    BS->ConnectController(disk, nullptr, nullptr, true);
    // The outcome of connecting is not looked at: if the disk still lacks a protocol, the callers
    // learn it when they ask for that protocol.
    return disk;
}

bool is_whole_disk(const EFI_BLOCK_IO_MEDIA& media)
{
    // LastBlock is a block number, not a count: more than 1 means at least three blocks, so there
    // is something behind the MBR and the primary header.
    return !media.LogicalPartition && media.MediaPresent && media.LastBlock > 1;
}

bool is_usual_block_size(u32 size)
{
    return size >= min_block_size && size <= max_block_size;
}

/// Another copy is tried when one cannot be read or its entries are damaged, but an invalid header is
/// taken to mean that the disk has no table.
Result<GptEntries> read_any_gpt_copy(EFI_DISK_IO_PROTOCOL& disk_io, const EFI_BLOCK_IO_MEDIA& media)
{
    EFI_LBA alternate = 0;
    auto entries = read_gpt_entries(disk_io, media.MediaId, media.BlockSize, primary_header_lba, &alternate);
    // The list is built after the first read, so `alternate` already holds what that read
    // reported, or 0. If the last block is the same one, it becomes 0 and is skipped instead of
    // being read twice.
    for (const EFI_LBA lba : {alternate, media.LastBlock == alternate ? 0 : media.LastBlock}) {
        if (lba != 0 && !entries && entries.error() != EFI_NOT_FOUND)
            entries = read_gpt_entries(disk_io, media.MediaId, media.BlockSize, lba);
    }
    // Callers see one error for a damaged table and for none at all.
    if (!entries)
        return EFI_NOT_FOUND;
    return entries;
}

HARDDRIVE_DEVICE_PATH hard_drive_node(u32 index, const EFI_PARTITION_ENTRY& entry)
{
    // Partition numbers count from 1, table entries from 0. The end is inclusive: blocks 2048 to
    // 4095 make 2048 blocks. The caller must have checked that the end is not before the start, or
    // the size would wrap round.
    return {
        .Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, sizeof(HARDDRIVE_DEVICE_PATH)},
        .PartitionNumber = index + 1,
        .PartitionStart = entry.StartingLBA,
        .PartitionSize = entry.EndingLBA - entry.StartingLBA + 1,
        .Signature = entry.UniquePartitionGUID,
        .MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER,
        .SignatureType = SIGNATURE_TYPE_GUID,
    };
}

// The sector size is the one at which the table could be read. It is the unit of the block numbers
// in the entries and may differ from the block size of the medium.
struct HybridTable {
    GptEntries entries;
    u32 sector_size;
};

/// The table in a CD image is made for the disk that the image may be copied to, whatever the medium is.
Result<HybridTable> find_hybrid_table(EFI_DISK_IO_PROTOCOL& disk_io, u32 media_id)
{
    // Tries 512, 1024, 2048 and 4096. The header is looked for in sector 1, so each size means
    // another byte offset, and the first that yields a table wins.
    for (u32 sector_size = min_block_size; sector_size <= max_block_size; sector_size *= 2) {
        EFI_LBA alternate = 0;
        auto entries = read_gpt_entries(disk_io, media_id, sector_size, primary_header_lba, &alternate);
        if (!entries && entries.error() != EFI_NOT_FOUND)
            log_debug(entries.error(), "Failed to read primary GPT header at sector size %u, ignoring: %m",
                      sector_size);

        // The backup can be tried only if the failed read still reported where it lies.
        if (!entries && alternate != 0) {
            entries = read_gpt_entries(disk_io, media_id, sector_size, alternate);
            if (!entries && entries.error() != EFI_NOT_FOUND)
                log_debug(entries.error(), "Failed to read backup GPT header at sector size %u, ignoring: %m",
                          sector_size);
        }
        if (entries) {
            log_debug("Found GPT on El Torito disk with sector size %u, %u partition entries.", sector_size,
                      entries->count());
            return HybridTable{*std::move(entries), sector_size};
        }
    }
    return log_debug(EFI_NOT_FOUND, "No valid GPT found on El Torito disk at any sector size.");
}

Result<> check_eltorito_media(const EFI_BLOCK_IO_MEDIA& media)
{
    const auto yes_no = [](bool flag) { return flag ? u"yes" : u"no"; };
    if (!is_whole_disk(media))
        return log_debug(EFI_NOT_FOUND,
                         "El Torito disk has unsuitable media (partition=%ls, present=%ls, lastblock=%lu).",
                         yes_no(media.LogicalPartition), yes_no(media.MediaPresent), media.LastBlock);
    // Of the sizes in range, only the powers of two 512, 1024, 2048 and 4096 pass.
    if (!is_usual_block_size(media.BlockSize) || !std::has_single_bit(media.BlockSize))
        return log_debug(EFI_NOT_FOUND, "Unexpected El Torito block size %u, skipping.", media.BlockSize);
    return {};
}

Result<String16> disk_get_part_uuid_eltorito(const EFI_DEVICE_PATH* dp)
{
    const EFI_DEVICE_PATH* node = last_media_node(dp, MEDIA_CDROM_DP);
    const auto cdrom = node ? read_at<CDROM_DEVICE_PATH>(device_path_node_bytes(node)) : std::nullopt;
    if (!cdrom)
        return log_debug(EFI_NOT_FOUND, "No El Torito device path node found.");

    const auto disk = locate_disk(dp, node);
    if (!disk)
        return log_debug(disk.error(), "Failed to locate disk device for El Torito boot: %m");
    const auto block_io = BS->handle_protocol<EFI_BLOCK_IO_PROTOCOL>(*disk);
    if (!block_io)
        return log_debug(block_io.error(), "Failed to get block I/O protocol for El Torito disk: %m");
    const EFI_BLOCK_IO_MEDIA& media = *(*block_io)->Media;
    TRY(check_eltorito_media(media));
    const auto disk_io = BS->handle_protocol<EFI_DISK_IO_PROTOCOL>(*disk);
    if (!disk_io)
        return log_debug(disk_io.error(), "Failed to get disk I/O protocol for El Torito disk: %m");

    const HybridTable table = TRY(find_hybrid_table(**disk_io, media.MediaId));
    // The path counts in blocks of the medium and the table in its own sectors, so the two starts
    // are compared in bytes: block 100 of 2048 bytes and sector 400 of 512 bytes both start at
    // 204800.
    const auto start = checked_multiply(cdrom->PartitionStart, media.BlockSize);
    if (!start)
        return log_debug(EFI_NOT_FOUND, "El Torito start offset overflow.");
    for (u32 index = 0; index < table.entries.count(); ++index) {
        const EFI_PARTITION_ENTRY entry = table.entries[index];
        // A product that overflows gives no value and so cannot equal `start`, which is known to
        // hold one.
        if (entry.PartitionTypeGUID == ESP_PARTITION_TYPE_GUID &&
            checked_multiply(entry.StartingLBA, table.sector_size) == start)
            return uuid_text(entry.UniquePartitionGUID);
    }
    return log_debug(EFI_NOT_FOUND, "No ESP partition matches El Torito start offset %lu (block size %u).",
                     *start, media.BlockSize);
}

} // namespace

Result<DevicePath> find_device(EFI_GUID type, EFI_HANDLE device)
{
    ENSURE(device);
    const auto path = BS->handle_protocol<EFI_DEVICE_PATH>(device);
    if (!path)
        return log_debug(path.error(), "Failed to get device path: %m");
    // The last node stands for the partition itself; what comes before it leads to the disk.
    const EFI_DEVICE_PATH* own_node = last_media_node(*path, MEDIA_HARDDRIVE_DP);
    if (!own_node)
        return log_debug(EFI_NOT_FOUND, "No hard drive device path node found.");

    const auto disk = locate_disk(*path, own_node);
    if (!disk)
        return log_debug(disk.error(), "Failed to locate disk device: %m");
    const auto block_io = BS->handle_protocol<EFI_BLOCK_IO_PROTOCOL>(*disk);
    if (!block_io)
        return log_debug(block_io.error(), "Failed to get block I/O protocol: %m");
    const EFI_BLOCK_IO_MEDIA& media = *(*block_io)->Media;
    if (!is_whole_disk(media) || !is_usual_block_size(media.BlockSize))
        return EFI_NOT_FOUND;
    const auto disk_io = BS->handle_protocol<EFI_DISK_IO_PROTOCOL>(*disk);
    if (!disk_io)
        return log_debug(disk_io.error(), "Failed to get disk I/O protocol: %m");

    const GptEntries entries = TRY(read_any_gpt_copy(**disk_io, media));
    for (u32 index = 0; index < entries.count(); ++index) {
        const EFI_PARTITION_ENTRY entry = entries[index];
        // An entry that ends before it starts is passed over, since hard_drive_node could not give
        // it a size. The partition of `device` is not left out: if it is the first of this type,
        // the result leads back to it.
        if (entry.PartitionTypeGUID == type && entry.EndingLBA >= entry.StartingLBA) {
            const HARDDRIVE_DEVICE_PATH node = hard_drive_node(index, entry);
            return device_path_replace_node(*path, own_node, &node.Header);
        }
    }
    return EFI_NOT_FOUND;
}

String16 disk_partition_uuid_string(EFI_HANDLE device)
{
    const EFI_DEVICE_PATH* path = device_path_of(device);
    if (!path)
        return {};

    for (const EFI_DEVICE_PATH* dp = path; !device_path_is_end(dp); dp = device_path_next_node(dp)) {
        if (!dp->is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP))
            continue;
        const auto drive = read_at<HARDDRIVE_DEVICE_PATH>(device_path_node_bytes(dp));
        // A node signed in another way, such as by an MBR disk signature, holds no GUID, so the
        // walk goes on to the next node.
        if (drive && drive->SignatureType == SIGNATURE_TYPE_GUID)
            return uuid_text(drive->Signature);
    }
    // Reached when no hard drive node gave a GUID. Errors of the El Torito lookup end here as an
    // empty string.
    return disk_get_part_uuid_eltorito(path).value_or({});
}

} // namespace vestrel::stub
