// Allocating a buffer for the map changes the map, so every buffer has room to spare.
#include "efi/zimg-loader/memory_map.h"

#include <algorithm>

namespace vestrel::zimg {
namespace {

// Reads the firmware's memory map into a buffer of its own and answers where the memory around an
// address ends. The size is asked for first, then a larger buffer is allocated and filled. The
// same buffer can be filled again later without allocating, as long as the map still fits into it.
constexpr size_t spare_descriptors = 32;

/// Where the run of adjoining regions of one type that holds `address` ends.
std::optional<EFI_PHYSICAL_ADDRESS> end_of_region(BootMemoryMap& map, EFI_PHYSICAL_ADDRESS address)
{
    std::optional<EFI_PHYSICAL_ADDRESS> end;
    EFI_MEMORY_TYPE type{};
    for (const auto& region : MemoryRegions{map}) {
        const u64 size = region.NumberOfPages * EFI_PAGE_SIZE;
        // Joining relies on the map listing neighbours in ascending order. An empty `end` equals
        // no address, so nothing joins before the first match.
        const bool adjoins = end == region.PhysicalStart && type == region.Type;
        // The subtraction is unsigned: an address below the region wraps to a huge value and fails
        // the test, so one comparison checks both ends.
        if (adjoins || address - region.PhysicalStart < size) {
            end = region.PhysicalStart + size;
            type = region.Type;
        }
    }
    return end;
}

} // namespace

Result<MemoryMapShape> query_memory_map()
{
    MemoryMapShape shape;
    size_t key = 0;
    const EFI_STATUS status =
        boot_services().GetMemoryMap(&shape.size, nullptr, &key, &shape.desc_size, &shape.desc_ver);
    // A zero size cannot hold any map, so this error is the expected answer and the sign that the
    // shape was filled in.
    if (status != EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;
    return shape;
}

Result<> refresh_memory_map(BootMemoryMap& map)
{
    // The call overwrites the size with that of the map, so without this reset a second read could
    // not use the spare room.
    map.map_size = map.buff_size;
    return boot_services().GetMemoryMap(&map.map_size,
                                        reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.descriptors),
                                        &map.map_key, &map.desc_size, &map.desc_ver);
}

Result<Pool<BootMemoryMap>> get_memory_map(MapUse use)
{
    const bool install = use == MapUse::for_kernel;
    const MemoryMapShape shape = TRY(query_memory_map());
    const size_t room = shape.size + spare_descriptors * shape.desc_size;
    auto map = TRY(allocate_pool<BootMemoryMap>(install ? EfiACPIReclaimMemory : EfiLoaderData,
                                                sizeof(BootMemoryMap) + room));
    __builtin_memset(map.get(), 0, sizeof(BootMemoryMap));
    map->buff_size = room;

    // Installing a table may allocate, so it comes before the map is read.
    if (install)
        TRY(boot_services().InstallConfigurationTable(&LINUX_EFI_BOOT_MEMMAP_GUID, map.get()));
    // A failed read must not leave a table installed that names an unfilled map, so the table is
    // withdrawn before the error is returned.
    const Result<> read = refresh_memory_map(*map);
    if (!read && install)
        withdraw_table(LINUX_EFI_BOOT_MEMMAP_GUID, map.release());
    TRY(read);
    return map;
}

Bytes memory_from(EFI_PHYSICAL_ADDRESS address)
{
    u64 size = UINT32_MAX;
    if (const auto map = get_memory_map(MapUse::private_copy)) {
        if (const auto end = end_of_region(**map, address))
            size = std::min(size, *end - address);
    }
    return {pointer_to<const u8>(address), size};
}

} // namespace vestrel::zimg
