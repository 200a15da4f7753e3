// The bus address space that devices see, and the memory that is mapped into it.

#include "platform/include/dma.h"

#include <algorithm>
#include <cstdlib>

#include "platform/host/devices/device_private.h"
#include "platform/host/faults.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

// Gives devices a bus address space of their own: mapping or allocating puts a Region into the one
// AddressSpace service, and a device's read looks the range up there again. For a device that is
// not coherent, the region also carries a copy of the buffer, which is what the device reads and
// which only dma_sync_single_for_device() brings up to date. The masks kept in the device bound
// the addresses handed out. Regions still mapped at check_released() are reported as leaks.
constexpr u64 page_size = 4 * KiB;
constexpr u64 largest_allocation = 256 * MiB;
/// A device that can reach above 4 GiB is given memory there, so that a truncated address shows.
constexpr dma_addr_t low_memory = 1 * GiB;
constexpr dma_addr_t high_memory = 4 * GiB;

// The last byte decides, not the end: 0x1000 bytes at 0xfffff000 end with 0xffffffff and fit in 32
// bits, while one byte more does not. A range that wraps round is refused, and 64 bits or more
// skip the shift, which would be undefined.
bool fits_in(unsigned address_bits, dma_addr_t address, u64 size)
{
    const dma_addr_t last = address + size - 1;
    return last >= address && (address_bits >= 64 || last >> address_bits == 0);
}

struct Region {
    MutableBytes seen_by_processor;
    /// Only for a streaming buffer of a device that is not coherent.
    std::vector<u8> behind_the_cache = {};
    // Set only for coherent memory, which is freed with the region; a streaming buffer stays its
    // caller's.
    Owner<void, std::free> allocation = {};

    Bytes seen_by_device() const
    {
        return behind_the_cache.empty() ? seen_by_processor : Bytes{behind_the_cache};
    }
};

class AddressSpace : public host::Service {
public:
    // Used up by the next add(), even one that fails.
    std::optional<dma_addr_t> next_address;

    Result<dma_addr_t> add(Region region, unsigned address_bits)
    {
        const u64 size = region.seen_by_processor.size();
        const dma_addr_t wanted = next_address.value_or(address_bits > 32 ? high_memory : low_memory);
        next_address.reset();

        dma_addr_t address = wanted;
        // The map is sorted by start, so one pass is enough: a move past one region can only run
        // into later ones. With 100 bytes at 0x40000000, the next region wanted there goes to
        // 0x40001000.
        for (const auto& [start, other] : regions_) {
            const dma_addr_t end = start + other.seen_by_processor.size();
            if (address < end && start < address + size)
                address = align_up(end, page_size);
        }
        // Checked after the moves, which may have pushed the range out of reach. Low memory begins
        // at 2^30, so a mask of 30 bits or fewer fails here unless next_address was lower.
        if (!fits_in(address_bits, address, size))
            return Error::enomem;
        regions_.emplace(address, std::move(region));
        return address;
    }

    void remove(dma_addr_t address)
    {
        if (!regions_.erase(address))
            host::violation("DMA memory at %#lx is released but not mapped", address);
    }

    /// The region that holds the whole range, and where in it the range begins.
    std::pair<Region*, u64> find(dma_addr_t address, size_t size)
    {
        // Regions do not overlap, so only the last one that starts at or below the address can
        // hold it.
        if (auto above = regions_.upper_bound(address); above != regions_.begin()) {
            auto& [start, region] = *std::prev(above);
            if (slice(region.seen_by_processor, address - start, size))
                return {&region, address - start};
        }
        host::violation("no DMA memory is mapped for %zu bytes at %#lx", size, address);
        return {};
    }

    void check_released() override
    {
        for (const auto& [start, region] : regions_)
            host::violation("leak of %zu bytes of DMA memory at %#lx", region.seen_by_processor.size(),
                            start);
    }

private:
    std::map<dma_addr_t, Region> regions_;
};

AddressSpace& address_space()
{
    return host::service<AddressSpace>();
}

} // namespace

Result<> dma_set_mask(device& dev, unsigned bits)
{
    TRY(host::fault_point("dma_set_mask", Error::eio, dev_name(dev)));
    dev.core->dma_bits = bits;
    return {};
}

Result<> dma_set_coherent_mask(device& dev, unsigned bits)
{
    TRY(host::fault_point("dma_set_coherent_mask", Error::eio, dev_name(dev)));
    dev.core->coherent_dma_bits = bits;
    return {};
}

void dma_set_max_seg_size(device& dev, u32 size)
{
    dev.core->largest_dma_segment = size;
}

bool dma_is_reachable(const device& dev, dma_addr_t address, size_t size)
{
    return fits_in(dev.core->dma_bits, address, size);
}

bool dev_is_dma_coherent(const device& dev)
{
    return of_property_present(dev.of_node, "dma-coherent");
}

Result<CoherentMemory> dma_alloc_coherent(device& dev, size_t size)
{
    host::might_sleep("dma_alloc_coherent");
    TRY(host::fault_point("dma_alloc_coherent", Error::enomem, dev_name(dev)));
    if (size == 0 || size > largest_allocation)
        return Error::enomem;

    Owner<void, std::free> allocation{std::calloc(1, size)};
    // The view is taken before the owner moves into the region, which frees the memory if add()
    // fails.
    const MutableBytes bytes{static_cast<u8*>(allocation.get()), size};
    Region region{.seen_by_processor = bytes, .allocation = std::move(allocation)};
    return CoherentMemory{bytes, TRY(address_space().add(std::move(region), dev.core->coherent_dma_bits))};
}

void dma_free_coherent(device&, CoherentMemory memory)
{
    address_space().remove(memory.address);
}

void dma_sync_single_for_cpu(device&, dma_addr_t address, size_t size)
{
    // Our devices only read, so there is nothing to fetch; but the range has to be a mapped one.
    address_space().find(address, size);
}

void dma_sync_single_for_device(device&, dma_addr_t address, size_t size)
{
    // Only the given range is copied, so writes elsewhere in the buffer stay unseen by the device.
    const auto [region, offset] = address_space().find(address, size);
    if (region && !region->behind_the_cache.empty())
        std::ranges::copy(region->seen_by_processor.subspan(offset, size), &region->behind_the_cache[offset]);
}

namespace host {

Result<dma_addr_t> dma_map_single(device& dev, MutableBytes buffer)
{
    TRY(fault_point("dma_map_single", Error::enomem, dev_name(dev)));
    if (buffer.empty() || buffer.size() > dev.core->largest_dma_segment)
        return Error::einval;
    Region region{buffer};
    // The copy is taken at mapping, so what the processor wrote before is seen without a sync, and
    // what it writes later is not.
    if (!dev_is_dma_coherent(dev))
        region.behind_the_cache.assign(buffer.begin(), buffer.end());
    return address_space().add(std::move(region), dev.core->dma_bits);
}

void dma_unmap_single(device&, dma_addr_t address)
{
    address_space().remove(address);
}

void dma_read(dma_addr_t address, MutableBytes into)
{
    // An unmapped range reads as zeros, which leaves no old bytes in the caller's buffer.
    if (const auto [region, offset] = address_space().find(address, into.size()); region)
        std::ranges::copy(region->seen_by_device().subspan(offset, into.size()), into.begin());
    else
        std::ranges::fill(into, 0);
}

void place_next_dma_at(dma_addr_t address)
{
    address_space().next_address = address;
}

} // namespace host
} // namespace vestrel::kernel
