// The page map and the pool.
#include "tests/firmware/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

/// Larger blocks are kernels and initrds of tests that have no secret, and too costly to keep.
constexpr size_t max_remembered_block = 4 * MiB;

void reserve_address_space()
{
    // Static, so the range is reserved once per process and shared by every `Memory` after that.
    // An existing mapping is not replaced; the comparison below catches both a failed call and a
    // mapping put elsewhere. Until `protect` opens a page, touching it faults.
    static void* const space =
        mmap(pointer_to(Memory::backed_start), Memory::backed_end - Memory::backed_start, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (space != pointer_to(Memory::backed_start))
        throw std::runtime_error("the addresses of the fake firmware's memory are taken");
}

/// The part of a run of pages that this process has memory for.
MutableBytes backing(EFI_PHYSICAL_ADDRESS start, u64 pages)
{
    const auto first = std::clamp(start, Memory::backed_start, Memory::backed_end);
    const auto end = std::clamp(start + pages * EFI_PAGE_SIZE, Memory::backed_start, Memory::backed_end);
    return {pointer_to<u8>(first), end - first};
}

// Allocated pages can be read, and written unless `EFI_MEMORY_RO` is set. All others lose their
// rights, so a use after freeing faults at once. The remaining access bits are only recorded, not
// enforced.
void protect(const Region& region)
{
    const MutableBytes bytes = backing(region.start, region.pages);
    int rights = PROT_NONE;
    if (region.allocated)
        rights = region.access & EFI_MEMORY_RO ? PROT_READ : PROT_READ | PROT_WRITE;
    mprotect(bytes.data(), bytes.size(), rights);
}

bool is_free(const Region& region)
{
    return region.type == EfiConventionalMemory;
}

void make_free(Region& region)
{
    region.type = EfiConventionalMemory;
    region.access = 0;
    region.allocated = false;
}

/// Free memory cannot be asked for, nor memory that only the firmware describes. The ranges above the
/// named types belong to the platform's and the system's own types.
bool can_be_allocated_as(EFI_MEMORY_TYPE type)
{
    constexpr u32 first_own_type = 0x7000'0000;
    const auto number = std::to_underlying(type);
    return type != EfiConventionalMemory && type != EfiPersistentMemory && type != EfiUnacceptedMemoryType &&
           (number < std::to_underlying(EfiUnacceptedMemoryType) || number >= first_own_type);
}

} // namespace

Memory::Memory()
{
    reserve_address_space();
}

Memory::~Memory()
{
    // The address range outlives this object, so pages left open here would still be open for the
    // next `Memory`.
    free_everything();
}

void Memory::free_everything()
{
    // `allocated_pages` gives a copy, which the loop needs because `edit` splits, merges and moves
    // the entries of `regions_`. Unlike `free_pages`, this reports nothing, remembers nothing and
    // leaves `map_key` alone.
    for (const Region& region : allocated_pages())
        edit(region.start, region.pages, make_free);
    pool_.clear();
}

void Memory::set_map(std::vector<Region> regions)
{
    // Allocated pages would keep their rights with no region left to take them back.
    if (!allocated_pages().empty())
        throw std::logic_error("the map is replaced while pages are allocated");
    regions_ = std::move(regions);
}

std::vector<Region> Memory::allocated_pages() const
{
    std::vector<Region> allocated;
    std::ranges::copy_if(regions_, std::back_inserter(allocated), &Region::allocated);
    return allocated;
}

const Region* Memory::region_at(EFI_PHYSICAL_ADDRESS address) const
{
    const auto found = std::ranges::find_if(
        regions_, [=](const Region& region) { return address >= region.start && address < region.end(); });
    return found == regions_.end() ? nullptr : &*found;
}

// The block is like one that the application asked for: it is freed through `free_pool`, and it
// moves `map_key` on. Above the pool limit this throws instead of giving a status.
void* Memory::pool_copy_of(Bytes bytes, EFI_MEMORY_TYPE type)
{
    void* block = nullptr;
    if (allocate_pool(type, bytes.size(), &block) != EFI_SUCCESS)
        throw std::length_error("the firmware's own block is above the pool limit");
    std::ranges::copy(bytes, static_cast<u8*>(block));
    return block;
}

// Searches the bytes as they were at the moment of freeing, so a secret has to be wiped before its
// memory is freed.
bool Memory::freed_memory_held(Bytes secret) const
{
    return !freed_contents_.empty() &&
           memmem(freed_contents_.data(), freed_contents_.size(), secret.data(), secret.size());
}

void Memory::remember_freed(Bytes contents)
{
    if (contents.size() <= max_remembered_block)
        append(freed_contents_, contents);
}

EFI_STATUS Memory::allocate_pool(EFI_MEMORY_TYPE type, size_t size, void** buffer)
{
    if (!buffer || !can_be_allocated_as(type))
        return EFI_INVALID_PARAMETER;
    if (size > pool_limit)
        return EFI_OUT_OF_RESOURCES;
    auto bytes = std::make_unique_for_overwrite<u8[]>(size);
    *buffer = std::memset(bytes.get(), poison, size);
    pool_.emplace(*buffer, PoolBlock{std::move(bytes), size, type});
    // Pool calls count as changes of the map too, so a key fetched before one no longer matches.
    ++map_key;
    return EFI_SUCCESS;
}

EFI_STATUS Memory::free_pool(void* buffer)
{
    // Blocks are keyed by their start, so a pointer into the middle of one is refused, just like a
    // block that is already freed.
    const auto found = pool_.find(buffer);
    if (found == pool_.end()) {
        violation("FreePool of something that is not an allocated block");
        return EFI_INVALID_PARAMETER;
    }
    const Bytes contents{found->second.bytes.get(), found->second.size};
    Firmware::current().check_not_in_use(address_of(buffer), contents.size());
    remember_freed(contents);
    pool_.erase(found);
    ++map_key;
    return EFI_SUCCESS;
}

EFI_STATUS Memory::allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages,
                                  EFI_PHYSICAL_ADDRESS* address)
{
    if (!address || !can_be_allocated_as(type) ||
        std::to_underlying(how) > std::to_underlying(AllocateAddress))
        return EFI_INVALID_PARAMETER;
    // Without the check, a huge page count could wrap around to a small size and seem to fit.
    const auto size = checked_multiply(pages, EFI_PAGE_SIZE);
    if (pages == 0 || !size)
        return EFI_OUT_OF_RESOURCES;

    std::optional<EFI_PHYSICAL_ADDRESS> start;
    if (how == AllocateAddress) {
        if (covering(*address, pages, false).empty())
            return EFI_NOT_FOUND;
        start = *address;
    } else {
        // From the top down, like real firmware, but only where the application can use what it gets.
        const u64 wanted_end = how == AllocateMaxAddress ? std::min(*address, backed_end) + 1 : backed_end;
        // A later match replaces an earlier one, so the highest region wins as long as the map is
        // sorted by address.
        for (const Region& region : regions_) {
            // With `AllocateMaxAddress`, `*address` is the last byte allowed: 0x4FFF gives an end
            // of 0x5000, but 0x4FFE is rounded down to 0x4000. Testing `end > region.start` keeps
            // the subtraction from wrapping around.
            const u64 end = std::min(region.end(), align_down(wanted_end, EFI_PAGE_SIZE));
            if (is_free(region) && end > region.start && end - region.start >= *size)
                start = end - *size;
        }
        if (!start)
            return EFI_OUT_OF_RESOURCES;
    }

    // This has to come before the fill, because free pages have no rights and writing to them
    // would fault.
    edit(*start, pages, [&](Region& region) {
        region.type = type;
        region.access = fresh_page_access;
        region.allocated = true;
    });
    const MutableBytes bytes = backing(*start, pages);
    std::memset(bytes.data(), poison, bytes.size());
    *address = *start;
    ++map_key;
    return EFI_SUCCESS;
}

EFI_STATUS Memory::free_pages(EFI_PHYSICAL_ADDRESS address, size_t pages)
{
    if (address % EFI_PAGE_SIZE != 0) {
        violation("FreePages at " + hex(address) + ", which is no page boundary");
        return EFI_INVALID_PARAMETER;
    }
    const auto regions = covering(address, pages, true);
    if (regions.empty()) {
        violation("FreePages of " + std::to_string(pages) + " pages at " + hex(address) +
                  ", which are not all allocated");
        return EFI_NOT_FOUND;
    }
    // Reported only: the pages are freed all the same, and the caller gets success.
    if (std::ranges::any_of(regions, [](const Region& region) { return region.access & EFI_MEMORY_RO; }))
        violation("the pages at " + hex(address) + " are freed while read-only");
    // The check and the copy of the contents come before `edit`, which takes away the right to
    // read these pages.
    Firmware::current().check_not_in_use(address, pages * EFI_PAGE_SIZE);
    remember_freed(backing(address, pages));
    edit(address, pages, make_free);
    ++map_key;
    return EFI_SUCCESS;
}

EFI_STATUS Memory::get_memory_map(size_t* size, EFI_MEMORY_DESCRIPTOR* map, size_t* key, size_t* stride,
                                  u32* version)
{
    if (!size)
        return EFI_INVALID_PARAMETER;
    const size_t needed = regions_.size() * descriptor_size;
    if (stride)
        *stride = descriptor_size;
    if (version)
        *version = EFI_MEMORY_DESCRIPTOR_VERSION;
    // The caller's size is replaced by the needed one in either case. A first call with size 0 and
    // no map thus gets `EFI_BUFFER_TOO_SMALL` along with the size, and the stride and version if
    // asked for. A null map is an error only once the size suffices.
    if (std::exchange(*size, needed) < needed)
        return EFI_BUFFER_TOO_SMALL;
    if (!map)
        return EFI_INVALID_PARAMETER;

    const MutableBytes target{reinterpret_cast<u8*>(map), needed};
    for (size_t i = 0; const Region& region : regions_)
        write_at(target, i++ * descriptor_size,
                 EFI_MEMORY_DESCRIPTOR{region.type, region.start, 0, region.pages, region.attribute});
    if (key)
        *key = map_key;
    return EFI_SUCCESS;
}

Result<u64> Memory::access_of(EFI_PHYSICAL_ADDRESS address, u64 size) const
{
    const auto regions = covering(address, size / EFI_PAGE_SIZE, true);
    if (regions.empty() || size % EFI_PAGE_SIZE != 0)
        return EFI_INVALID_PARAMETER;
    if (std::ranges::any_of(regions,
                            [&](const Region& region) { return region.access != regions[0].access; }))
        return EFI_NO_MAPPING;
    return regions[0].access;
}

EFI_STATUS Memory::change_access(EFI_PHYSICAL_ADDRESS address, u64 size, u64 set, u64 clear)
{
    constexpr u64 access_bits = EFI_MEMORY_RP | EFI_MEMORY_RO | EFI_MEMORY_XP;
    const u64 named = set | clear;
    if (size == 0 || size % EFI_PAGE_SIZE != 0 || address % EFI_PAGE_SIZE != 0 || named == 0 ||
        (named & ~access_bits) != 0)
        return EFI_INVALID_PARAMETER;
    if (covering(address, size / EFI_PAGE_SIZE, true).empty()) {
        violation("the attributes of pages at " + hex(address) + " are changed, which are not all allocated");
        return EFI_UNSUPPORTED;
    }
    // A bit named in both `set` and `clear` ends up cleared.
    edit(address, size / EFI_PAGE_SIZE,
         [=](Region& region) { region.access = (region.access | set) & ~clear; });
    // Pages of other access are described apart, so the map has changed.
    ++map_key;
    return EFI_SUCCESS;
}

// Gives the regions that hold the whole run, without a gap and all allocated or all free, or else
// nothing. The outer ones may reach beyond it: for three pages at 0x2000, a region from 0x1000 to
// 0x5000 is enough, as (0x5000 - 0x2000) / 0x1000 is 3. The span is good only until the next
// `edit`.
std::span<const Region> Memory::covering(EFI_PHYSICAL_ADDRESS start, u64 pages, bool allocated) const
{
    const Region* const first = region_at(start);
    if (!first || pages == 0 || start % EFI_PAGE_SIZE != 0)
        return {};
    for (const Region* region = first; region != regions_.data() + regions_.size(); ++region) {
        if ((region != first && region->start != region[-1].end()) ||
            !(allocated ? region->allocated : is_free(*region)))
            return {};
        if ((region->end() - start) / EFI_PAGE_SIZE >= pages)
            return {first, region + 1};
    }
    return {};
}

// The services check the run with `covering` first. The two splits put borders at its ends, so
// that `change` meets only whole regions inside it, and the merge removes the borders that no
// longer separate anything.
void Memory::edit(EFI_PHYSICAL_ADDRESS start, u64 pages, auto change)
{
    const EFI_PHYSICAL_ADDRESS end = start + pages * EFI_PAGE_SIZE;
    split_at(start);
    split_at(end);
    for (Region& region : regions_) {
        if (region.start >= start && region.start < end) {
            change(region);
            protect(region);
        }
    }
    merge_neighbours();
}

// Four pages at 0x1000, split at 0x3000, become two pages at 0x1000 and two at 0x3000. An existing
// border, or an address outside every region, changes nothing.
void Memory::split_at(EFI_PHYSICAL_ADDRESS address)
{
    const Region* const found = region_at(address);
    if (!found || found->start == address)
        return;
    const auto lower = regions_.begin() + (found - regions_.data());
    Region upper = *lower;
    lower->pages = (address - lower->start) / EFI_PAGE_SIZE;
    upper.start = address;
    upper.pages -= lower->pages;
    regions_.insert(lower + 1, upper);
}

void Memory::merge_neighbours()
{
    const auto kind = [](const Region& region) {
        return std::tuple{region.type, region.attribute, region.access, region.allocated};
    };
    // Going from the top down, an erasure moves only entries already visited, and a region that
    // has just grown can still join the one below it.
    for (size_t i = regions_.size(); i-- > 1;) {
        Region& lower = regions_[i - 1];
        // Only allocated or free regions are joined; the other entries stay apart as `set_map` was
        // given them, even where two neighbours are alike.
        const bool is_ours = lower.allocated || is_free(lower);
        if (is_ours && lower.end() == regions_[i].start && kind(lower) == kind(regions_[i])) {
            lower.pages += regions_[i].pages;
            regions_.erase(regions_.begin() + i);
        }
    }
}

} // namespace vestrel::fake
