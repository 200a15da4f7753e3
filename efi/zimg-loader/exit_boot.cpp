// ExitBootServices wants the key of the very latest memory map, so from the moment that map is read
// nothing here allocates, frees or prints.
#include "efi/zimg-loader/exit_boot.h"

#include <algorithm>

#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/devicetree.h"
#include "efi/zimg-loader/firmware_checks.h"
#include "efi/zimg-loader/kernel_image.h"
#include "efi/zimg-loader/memory_map.h"
#include "efi/zimg-loader/options.h"

namespace vestrel::zimg {
namespace {

constexpr EFI_VIRTUAL_ADDRESS RUNTIME_VIRTUAL_BASE = 0x2000'0000;
/// Tells the kernel that it cannot use the runtime services.
constexpr EFI_VIRTUAL_ADDRESS unmapped = UINT64_MAX;
constexpr u64 block_mapping_size = 2 * MiB;

/// The descriptors that SetVirtualAddressMap is given.
struct RuntimeMap {
    Pool<u8> descriptors;
    MemoryMapShape shape;
    size_t count = 0;
};

struct ExitBootContext {
    BootMemoryMap* boot_map = nullptr;
    RuntimeMap runtime_map;
    void* devicetree = nullptr;
};

using ExitBootCallback = Result<> (*)(BootMemoryMap& map, ExitBootContext& context);

Result<RuntimeMap> alloc_runtime_map_buffer()
{
    const MemoryMapShape shape = TRY(query_memory_map());
    return RuntimeMap{TRY(allocate_pool<u8>(EfiLoaderData, shape.size)), shape};
}

/// A region keeps its offset in a granule, so that a kernel of any page size can map it, and a large
/// aligned one stays aligned for block mappings.
EFI_VIRTUAL_ADDRESS assign_virtual_address(const EFI_MEMORY_DESCRIPTOR& region, EFI_VIRTUAL_ADDRESS& cursor)
{
    const u64 offset = region.PhysicalStart % granule;
    const u64 size = offset + region.NumberOfPages * EFI_PAGE_SIZE;
    const bool fits_blocks = region.PhysicalStart % block_mapping_size == 0 && size >= block_mapping_size;
    const EFI_VIRTUAL_ADDRESS start = align_up(cursor, fits_blocks ? block_mapping_size : granule);
    cursor = start + size;
    return start + offset;
}

void build_runtime_virtual_map(BootMemoryMap& map, RuntimeMap& runtime)
{
    const MutableBytes room{runtime.descriptors.get(), runtime.shape.size};
    EFI_VIRTUAL_ADDRESS cursor = RUNTIME_VIRTUAL_BASE;
    runtime.count = 0;
    for (auto& region : MemoryRegions{map}) {
        if (!(region.Attribute & EFI_MEMORY_RUNTIME))
            continue;
        if (options.novamap) {
            region.VirtualStart = region.PhysicalStart;
            continue;
        }
        region.VirtualStart = assign_virtual_address(region, cursor);
        if (const auto slot = slice(room, runtime.count * map.desc_size, map.desc_size)) {
            std::copy_n(bytes_of(region).data(), map.desc_size, slot->begin());
            ++runtime.count;
        }
    }
}

Result<> fdt_update_memmap_props(BootMemoryMap& map, ExitBootContext& context)
{
    context.boot_map = &map;
    build_runtime_virtual_map(map, context.runtime_map);
    return describe_memory_map(context.devicetree, map);
}

Result<> exit_boot_services_with_map(EFI_HANDLE image_handle, ExitBootContext& context,
                                     ExitBootCallback callback)
{
    if (options.disable_early_pci_dma)
        disable_pci_bridge_busmaster();

    // Once the exit has been tried the firmware may be half shut down, so the map's table then stays.
    BootMemoryMap& map = *TRY(get_memory_map(MapUse::for_kernel)).release();
    if (const Result<> prepared = callback(map, context); !prepared) {
        withdraw_table(LINUX_EFI_BOOT_MEMMAP_GUID, &map);
        return prepared;
    }
    const EFI_STATUS status = boot_services().ExitBootServices(image_handle, map.map_key);
    if (status != EFI_INVALID_PARAMETER)
        return status;

    // The key was stale. The first attempt has stopped the firmware's timers, so one more is enough.
    TRY(refresh_memory_map(map));
    TRY(callback(map, context));
    return boot_services().ExitBootServices(image_handle, map.map_key);
}

void set_virtual_address_map(const RuntimeMap& runtime, BootMemoryMap& boot_map)
{
    const EFI_STATUS status = runtime_services().SetVirtualAddressMap(
        runtime.count * runtime.shape.desc_size, runtime.shape.desc_size, runtime.shape.desc_ver,
        reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(runtime.descriptors.get()));
    if (status == EFI_SUCCESS)
        return;
    for (auto& region : MemoryRegions{boot_map}) {
        if (region.Attribute & EFI_MEMORY_RUNTIME)
            region.VirtualStart = unmapped;
    }
}

/// Returns only on failure.
EFI_STATUS leave_for_kernel(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                            EFI_PHYSICAL_ADDRESS kernel_base, std::string_view cmdline)
{
    ExitBootContext context;
    if (!options.novamap) {
        context.runtime_map = TRY(or_report(alloc_runtime_map_buffer(),
                                            LEVEL_ERROR "ERROR: Unable to retrieve UEFI memory map.\n"));
    }

    const auto tree = build_kernel_fdt(image, cmdline);
    if (!tree)
        return EFI_LOAD_ERROR;
    context.devicetree = tree->bytes().data();
    if (!exit_boot_services_with_map(image_handle, context, fdt_update_memmap_props))
        return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Exit boot services failed.\n");

    if (!options.novamap)
        set_virtual_address_map(context.runtime_map, *context.boot_map);
    enter_kernel(kernel_base, fdt_bytes(context.devicetree));
}

} // namespace

EFI_STATUS build_fdt_and_exit_boot_services(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                                            EFI_PHYSICAL_ADDRESS kernel_base, std::string_view cmdline)
{
    return fail(leave_for_kernel(image_handle, image, kernel_base, cmdline),
                LEVEL_ERROR "ERROR: Failed to update FDT and exit boot services\n");
}

} // namespace vestrel::zimg
