// Aligned allocation, and the randomised placement of the kernel.
#include "efi/zimg-loader/pages.h"

#include <algorithm>
#include <optional>

#include "efi/zimg-loader/memory_map.h"
#include "efi/zimg-loader/options.h"

namespace vestrel::zimg {
namespace {

// Hands out pages in whole granules, either below a limit or at a slot chosen by a seed. The
// aligned route takes more than it needs and trims both ends. The random route counts the aligned
// positions in each free region of a private memory map, picks one by number and asks the firmware
// for exactly that address. Each PageRange keeps the size that was asked for, and freeing rounds
// it up again, so both sides have to round alike.
Result<u64> round_to_granules(u64 size)
{
    if (size > PAGE_ALLOC_LIMIT)
        return EFI_OUT_OF_RESOURCES;
    return align_up(size, granule);
}

void free_pages_between(EFI_PHYSICAL_ADDRESS start, EFI_PHYSICAL_ADDRESS end)
{
    if (start < end)
        boot_services().FreePages(start, pages_for(end - start));
}

bool is_eligible(const EFI_MEMORY_DESCRIPTOR& region)
{
    if (region.Type != EfiConventionalMemory || (region.Attribute & EFI_MEMORY_HOT_PLUGGABLE))
        return false;
    // Memory set aside for a special purpose is used only when the command line has turned soft
    // reservation off.
    return !(region.Attribute & EFI_MEMORY_SP) || !soft_reserve_honoured();
}

bool is_mirrored(const EFI_MEMORY_DESCRIPTOR& region)
{
    return region.Attribute & EFI_MEMORY_MORE_RELIABLE;
}

struct SlotRules {
    u64 size;
    u64 alignment;
    EFI_PHYSICAL_ADDRESS minimum;
    EFI_PHYSICAL_ADDRESS maximum;

    EFI_PHYSICAL_ADDRESS first_slot(const EFI_MEMORY_DESCRIPTOR& region) const
    {
        return align_up(std::max(minimum, region.PhysicalStart), alignment);
    }

    u64 count_slots(const EFI_MEMORY_DESCRIPTOR& region) const
    {
        // The last byte of the region, not one past it, so that it compares directly with the
        // inclusive maximum.
        const u64 end = std::min(region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE - 1, maximum);
        // A size beyond `end` would make the subtraction below wrap.
        if (!is_eligible(region) || size > end)
            return 0;
        const u64 first = first_slot(region);
        // The highest start that still fits. With `end` 0x40ffffff, size 0x600000 and alignment
        // 0x200000 this is 0x40a00000; if the first slot is 0x40200000, there are 5 slots.
        const u64 last = align_down(end - size + 1, alignment);
        return first > last ? 0 : (last - first) / alignment + 1;
    }
};

struct Slot {
    EFI_MEMORY_DESCRIPTOR& region;
    EFI_PHYSICAL_ADDRESS address;
};

/// Mirrored memory is preferred: while it has a slot, no other memory takes part.
std::optional<Slot> choose_slot(BootMemoryMap& map, const SlotRules& rules, u32 seed)
{
    u64 total = 0;
    u64 mirrored = 0;
    for (auto& region : MemoryRegions{map}) {
        // Nobody else sees this copy of the map, so the unused field can hold the count.
        region.VirtualStart = rules.count_slots(region);
        total += region.VirtualStart;
        if (is_mirrored(region))
            mirrored += region.VirtualStart;
    }

    // Scales the seed to a slot number below the count without dividing: seed 0x80000000 and 5
    // slots give 2. The product fits in 64 bits while there are fewer than 2^32 slots.
    u64 target = seed * (mirrored != 0 ? mirrored : total) >> 32;
    for (auto& region : MemoryRegions{map}) {
        if (mirrored != 0 && !is_mirrored(region))
            continue;
        const u64 slots = region.VirtualStart;
        if (target < slots)
            return Slot{region, rules.first_slot(region) + target * rules.alignment};
        // Makes the number relative to the next region. This pass has to skip the same regions
        // that were left out of the count.
        target -= slots;
    }
    return std::nullopt;
}

} // namespace

void free_page_range(u64 size, EFI_PHYSICAL_ADDRESS address)
{
    free_pages_between(address, address + align_up(size, granule));
}

Result<PageRange> allocate_pages_aligned(u64 size, EFI_PHYSICAL_ADDRESS maximum, u64 alignment,
                                         EFI_MEMORY_TYPE type)
{
    const u64 rounded_size = TRY(round_to_granules(size));
    alignment = std::max(alignment, granule);

    // The firmware aligns only to a page: take enough to hold an aligned buffer, and give the rest back.
    const u64 taken_size = rounded_size + alignment - EFI_PAGE_SIZE;
    // Lowers the limit to the last byte before an aligned boundary: 0x12345fff with alignment
    // 0x10000 becomes 0x1233ffff.
    EFI_PHYSICAL_ADDRESS taken = align_down(std::min(maximum, PAGE_ALLOC_LIMIT) + 1, alignment) - 1;
    TRY(boot_services().AllocatePages(AllocateMaxAddress, type, pages_for(taken_size), &taken));

    // For a rounded size of 0x10000 and alignment 0x200000, 0x20f000 bytes are taken. If they
    // start at 0x7ff01000, the buffer is at 0x80000000, and 0xff000 bytes before it and 0x100000
    // after it go back.
    const EFI_PHYSICAL_ADDRESS address = align_up(taken, alignment);
    free_pages_between(taken, address);
    free_pages_between(address + rounded_size, taken + taken_size);
    return PageRange{address, size};
}

Result<PageRange> allocate_pages_below(u64 size, EFI_PHYSICAL_ADDRESS maximum)
{
    return allocate_pages_aligned(size, maximum, granule, EfiLoaderData);
}

Result<PageRange> allocate_at_random_slot(u64 size, u64 alignment, u32 seed, EFI_MEMORY_TYPE type,
                                          EFI_PHYSICAL_ADDRESS minimum, EFI_PHYSICAL_ADDRESS maximum)
{
    const auto map = TRY(get_memory_map(MapUse::private_copy));
    alignment = std::max(alignment, granule);
    // A minimum of zero is raised to the alignment, so address 0 is never a slot.
    const SlotRules rules{.size = TRY(round_to_granules(size)),
                          .alignment = alignment,
                          .minimum = minimum != 0 ? minimum : alignment,
                          .maximum = std::min(maximum, PAGE_ALLOC_LIMIT)};

    EFI_STATUS status = EFI_OUT_OF_RESOURCES;
    // A refused region is marked reserved and then counts no slots, so each turn has one region
    // fewer and the loop ends. The seed stays the same and is scaled to the slots that remain.
    while (auto slot = choose_slot(*map, rules, seed)) {
        status = boot_services().AllocatePages(AllocateAddress, type, pages_for(rules.size), &slot->address);
        if (status == EFI_SUCCESS)
            return PageRange{slot->address, size};
        if (status != EFI_NOT_FOUND)
            break;
        // EDK2 lists a scrap at the top of memory as free and then withholds it. That must not end a boot.
        slot->region.Type = EfiReservedMemoryType;
    }
    return status;
}

bool soft_reserve_honoured()
{
    return !options.nosoftreserve;
}

} // namespace vestrel::zimg
