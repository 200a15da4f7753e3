// Pages for the buffers that outlive the loader. They come in granules of 64 KiB, the largest page size
// that a kernel may use, and lie where a kernel with 48-bit addresses can reach them.
#pragma once

#include <utility>

#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

inline constexpr EFI_PHYSICAL_ADDRESS PAGE_ALLOC_LIMIT = (u64{1} << 48) - 1;
inline constexpr EFI_PHYSICAL_ADDRESS no_address_limit = UINT64_MAX;
inline constexpr u64 granule = 64 * KiB;

void free_page_range(u64 size, EFI_PHYSICAL_ADDRESS address);

/// A buffer of `size` bytes, and the whole granules that hold it.
class [[nodiscard]] PageRange {
public:
    PageRange() = default;
    PageRange(EFI_PHYSICAL_ADDRESS address, u64 size) : address_(address), size_(size) {}
    PageRange(PageRange&& other) noexcept : address_(other.address_), size_(std::exchange(other.size_, 0)) {}
    PageRange& operator=(PageRange&& other) noexcept
    {
        std::swap(address_, other.address_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~PageRange() { free_page_range(size_, address_); }

    EFI_PHYSICAL_ADDRESS address() const { return address_; }
    u64 size() const { return size_; }
    MutableBytes bytes() const { return {pointer_to<u8>(address_), size_}; }

    /// Leaves the pages allocated.
    void release() { size_ = 0; }

private:
    EFI_PHYSICAL_ADDRESS address_ = 0;
    u64 size_ = 0;
};

/// `maximum` is the highest address that the buffer may cover.
Result<PageRange> allocate_pages_aligned(u64 size, EFI_PHYSICAL_ADDRESS maximum, u64 alignment,
                                         EFI_MEMORY_TYPE type);
Result<PageRange> allocate_pages_below(u64 size, EFI_PHYSICAL_ADDRESS maximum);

/// Numbers every aligned place in free memory that could hold the buffer, in map order, and takes the one
/// that `seed` points at: 0 is the first and 0xffffffff the last. If the firmware denies that the place is
/// free, the choice is made again without its region.
Result<PageRange> allocate_at_random_slot(u64 size, u64 alignment, u32 seed, EFI_MEMORY_TYPE type,
                                          EFI_PHYSICAL_ADDRESS minimum, EFI_PHYSICAL_ADDRESS maximum);

/// Whether memory that the firmware set aside for a specific purpose is left alone.
bool soft_reserve_honoured();

} // namespace vestrel::zimg
