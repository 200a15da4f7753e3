// Any bytes as the boot disk, both as they are and with checksums that let the fuzzer past the headers.
#include "src/boot/efi-log.h"
#include "src/boot/part-discovery.h"
#include "tests/firmware/disk.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {
namespace {

using namespace stub;

constexpr u32 sector_size = 512;

// Each call builds its own firmware, so nothing that one search allocates or registers carries
// over to the next.
void search_disk(const fake::Blob& image)
{
    fake::Firmware firmware;
    test::load_stub(firmware);
    log_max_level = LogLevel::debug;
    // Sizes in a partition table are the input's to choose, so the pool caps what they can get
    // allocated.
    firmware.memory.pool_limit = 1 * MiB;
    const auto& disk = firmware.add<fake::Disk>(image);

    // Finding nothing is fine. A found path may differ from partition 1's in its last node, but
    // not in its number of nodes.
    if (const auto path =
            find_device(ESP_PARTITION_TYPE_GUID, firmware.handles.add_device(disk.partition_path(1, {}))))
        require(fake::DevicePath{path->get()}.nodes().size() == disk.partition_path(1, {}).nodes().size(),
                "the path is that of a partition");
    if (const String16 uuid = disk_partition_uuid_string(
            firmware.handles.add_device(disk.path.cdrom(fake::boot_partition.StartingLBA))))
        require(uuid.view().size() == 36, "the text is a UUID");
    require_no_problems(firmware.problems());
}

} // namespace

std::vector<fake::Blob> seeds()
{
    // The first slot is empty, so a search has to pass an unused entry.
    return {fake::make_gpt({.sectors = 5, .entry_count = 4, .partitions = {{}, fake::boot_partition}})};
}

void try_input(Bytes input)
{
    fake::Blob image = fake::blob(input);
    // 700 bytes become 1024, two whole sectors.
    image.resize(align_up(image.size(), sector_size));
    // Without a sector, the last one's number below would wrap around.
    if (image.empty())
        return;
    search_disk(image);

    // The backup header is sealed first, while the primary is still as the input has it; the third
    // search sees both sealed.
    fake::seal_gpt_header(image, image.size() / sector_size - 1);
    search_disk(image);
    fake::seal_gpt_header(image, 1);
    search_disk(image);
}

} // namespace vestrel::fuzz
