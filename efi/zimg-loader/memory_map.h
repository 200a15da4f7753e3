// Reading and walking the firmware's memory map.
#pragma once

#include "efi/include/handoff.h"
#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

/// The descriptors of a memory map, which lie further apart than their size.
class MemoryRegions {
public:
    struct Iterator {
        EFI_MEMORY_DESCRIPTOR& operator*() const
        {
            return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(position);
        }
        void operator++() { position += stride; }
        bool operator==(const Iterator&) const = default;

        u8* position;
        size_t stride;
    };

    explicit MemoryRegions(BootMemoryMap& map) : map_(map) {}

    Iterator begin() const { return {map_.descriptors, map_.desc_size}; }
    Iterator end() const
    {
        return {map_.descriptors + align_down(map_.map_size, map_.desc_size), map_.desc_size};
    }

private:
    BootMemoryMap& map_;
};

/// What the firmware says about its map when it is given no room for it.
struct MemoryMapShape {
    size_t size = 0;
    size_t desc_size = 0;
    u32 desc_ver = 0;
};

Result<MemoryMapShape> query_memory_map();

enum class MapUse {
    private_copy,
    /// Installed as a configuration table, which the caller withdraws if it frees the map.
    for_kernel,
};

Result<Pool<BootMemoryMap>> get_memory_map(MapUse use);

/// Reads the map again into the room that it has, without allocating.
Result<> refresh_memory_map(BootMemoryMap& map);

/// The memory from `address` to the end of its region: the bound for a firmware record that comes without
/// one. It is less than 4 GiB, which is also all that can be said where the map tells nothing.
Bytes memory_from(EFI_PHYSICAL_ADDRESS address);

} // namespace vestrel::zimg
