// The fake firmware's memory. Pages lie at their physical addresses in this process and fault unless they
// are allocated; pool blocks come from the heap, where AddressSanitizer guards each. Both start poisoned.
#pragma once

#include <map>
#include <memory>

#include "efi/include/memory.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

struct Region {
    EFI_PHYSICAL_ADDRESS start;
    u64 pages;
    EFI_MEMORY_TYPE type = EfiConventionalMemory;
    /// As the memory map shows it.
    u64 attribute = EFI_MEMORY_WB;
    /// EFI_MEMORY_RO and EFI_MEMORY_XP, as the memory-attribute protocol shows them.
    u64 access = 0;
    bool allocated = false;

    EFI_PHYSICAL_ADDRESS end() const { return start + pages * EFI_PAGE_SIZE; }
};

class Memory : Pinned {
public:
    /// Only pages in this range can be touched; AddressSanitizer has what lies above. A map may describe
    /// memory anywhere, and it can be allocated and freed all the same.
    static constexpr EFI_PHYSICAL_ADDRESS backed_start = 0x1000'0000;
    static constexpr EFI_PHYSICAL_ADDRESS backed_end = 0x7ff0'0000;
    static constexpr Region default_ram{0x4000'0000, 512 * MiB / EFI_PAGE_SIZE};

    static constexpr u8 poison = 0xaf;
    /// More than a descriptor's size, as on real firmware.
    static constexpr size_t descriptor_size = 48;

    struct PoolBlock {
        std::unique_ptr<u8[]> bytes;
        size_t size;
        EFI_MEMORY_TYPE type;
    };

    Memory();
    ~Memory();

    /// Replaces the map, which has to be in ascending order.
    void set_map(std::vector<Region> regions);
    const std::vector<Region>& map() const { return regions_; }
    std::vector<Region> allocated_pages() const;
    /// Null where the map has a hole.
    const Region* region_at(EFI_PHYSICAL_ADDRESS address) const;
    const std::map<const void*, PoolBlock>& pool() const { return pool_; }

    /// Pool memory that the application may free, as the firmware or an earlier loader hands it over.
    void* pool_copy_of(Bytes bytes, EFI_MEMORY_TYPE type = EfiBootServicesData);

    /// Whether memory still held these bytes at the moment it was freed.
    bool freed_memory_held(Bytes secret) const;

    /// The firmware's side of the services. None of these is logged, or can be made to fail.
    EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, size_t size, void** buffer);
    EFI_STATUS free_pool(void* buffer);
    EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages,
                              EFI_PHYSICAL_ADDRESS* address);
    EFI_STATUS free_pages(EFI_PHYSICAL_ADDRESS address, size_t pages);
    EFI_STATUS get_memory_map(size_t* size, EFI_MEMORY_DESCRIPTOR* map, size_t* key, size_t* stride,
                              u32* version);
    /// The access bits of a range of allocated pages, which have to be the same throughout.
    Result<u64> access_of(EFI_PHYSICAL_ADDRESS address, u64 size) const;
    EFI_STATUS change_access(EFI_PHYSICAL_ADDRESS address, u64 size, u64 set, u64 clear);

    void free_everything();

    /// Changes with the map. A test moves it on to make a key stale.
    size_t map_key = 1;
    /// The largest pool block that there is room for.
    size_t pool_limit = 256 * MiB;
    /// The access bits of newly allocated pages.
    u64 fresh_page_access = 0;

private:
    /// The regions that overlap a range, if they cover all of it and are all allocated, or all free.
    std::span<const Region> covering(EFI_PHYSICAL_ADDRESS start, u64 pages, bool allocated) const;
    /// Applies `change` to exactly that range, and brings the process's own mapping into line.
    void edit(EFI_PHYSICAL_ADDRESS start, u64 pages, auto change);
    void split_at(EFI_PHYSICAL_ADDRESS address);
    void merge_neighbours();
    void remember_freed(Bytes contents);

    std::vector<Region> regions_{default_ram};
    std::map<const void*, PoolBlock> pool_;
    Blob freed_contents_;
};

} // namespace vestrel::fake
