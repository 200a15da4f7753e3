// Allocation from the firmware's pool and pages.
#include "src/boot/memory.h"

#include <algorithm>

#include "base/math.h"

namespace vestrel::stub {

// Hands out firmware pool and page memory under two policies: the x-routines stop at ENSURE when
// an allocation fails, while the try_ functions return an error. Buffer ties a pool block to its
// length and to a count of secret bytes; Pages ties an address to a page count. Both move by
// swapping with an empty object, so one owner is left to give the memory back.
void* xmalloc(size_t size)
{
    void* p = nullptr;
    ENSURE(BS->AllocatePool(EfiLoaderData, size, &p) == EFI_SUCCESS);
    return p;
}

void* xmalloc_multiply(size_t count, size_t element_size)
{
    const auto size = checked_multiply(count, element_size);
    ENSURE_AS(size, "MUL_ASSIGN_SAFE(&size, n)");
    return xmalloc(*size);
}

void* xrealloc(void* old, size_t old_size, size_t new_size)
{
    ENSURE_AS(old || old_size == 0, "p || old_size == 0");
    // Owns the old block from here on, so it is freed on return, after the copy. Growing from 16
    // to 64 bytes copies 16 and leaves 48 uninitialised.
    const Pool<u8> old_block{static_cast<u8*>(old)};
    auto* block = static_cast<u8*>(xmalloc(new_size));
    copy_bytes({block, new_size}, {old_block.get(), std::min(old_size, new_size)});
    return block;
}

void free_pool(const void* block)
{
    BS->FreePool(const_cast<void*>(block));
}

MutableBytes copy_bytes(MutableBytes target, Bytes source)
{
    ENSURE(source.size() <= target.size());
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!source.empty())
        __builtin_memcpy(target.data(), source.data(), source.size());
    return target.subspan(source.size());
}

void wipe(MutableBytes bytes)
{
    if (bytes.empty())
        return;
    if (ST->BootServices) {
        BS->SetMem(bytes.data(), bytes.size(), 0);
        return;
    }
    for (volatile u8& byte : bytes)
        byte = 0;
}

Buffer::~Buffer()
{
    // Runs before block_ frees the memory. The count dates from mark_secret, so a later truncate
    // does not keep the tail from being wiped.
    wipe({data(), secret_size_});
}

Buffer Buffer::allocate(size_t size)
{
    return {xmalloc(size), size};
}

Buffer Buffer::copy_of(Bytes bytes)
{
    Buffer copy = allocate(bytes.size());
    copy_bytes(copy, bytes);
    return copy;
}

Result<Buffer> Buffer::try_allocate(size_t size)
{
    void* block = nullptr;
    if (BS->AllocatePool(EfiLoaderData, size, &block) != EFI_SUCCESS)
        return EFI_OUT_OF_RESOURCES;
    return Buffer{block, size};
}

void Buffer::truncate(size_t size)
{
    ENSURE(size <= size_);
    size_ = size;
}

void Buffer::swap(Buffer& other)
{
    std::swap(block_, other.block_);
    std::swap(size_, other.size_);
    std::swap(secret_size_, other.secret_size_);
}

Pages::~Pages()
{
    if (count_ > 0)
        BS->FreePages(address_, count_);
}

Result<Pages> Pages::try_allocate(EFI_MEMORY_TYPE memory_type, size_t size)
{
    const size_t count = pages_for(size);
    EFI_PHYSICAL_ADDRESS address = 0;
    TRY(BS->AllocatePages(AllocateAnyPages, memory_type, count, &address));
    return Pages{address, count};
}

Result<Pages> Pages::try_allocate_aligned(EFI_MEMORY_TYPE memory_type, u32 size, u32 alignment)
{
    if (alignment <= EFI_PAGE_SIZE)
        return try_allocate(memory_type, size);

    // The firmware aligns only to a page: take more, and give back what lies around the aligned run.
    Pages whole = TRY(try_allocate(memory_type, u64{size} + alignment));
    // With 4 KiB pages, size 0x3000 and alignment 0x4000, seven pages are taken. If they start at
    // 0x11000, the run starts at 0x14000: three pages below, three kept, one above.
    const EFI_PHYSICAL_ADDRESS start = align_up(whole.address(), alignment);
    const size_t kept = pages_for(size);
    const size_t below = pages_for(start - whole.address());
    const size_t above = whole.count() - below - kept;
    // Without this the destructor of `whole` would free the pages again. Only the count is
    // cleared, so address() still works below.
    whole.release();
    if (below > 0)
        ENSURE(BS->FreePages(whole.address(), below) == EFI_SUCCESS);
    ENSURE(BS->FreePages(start + kept * EFI_PAGE_SIZE, above) == EFI_SUCCESS);
    return Pages{start, kept};
}

void Pages::swap(Pages& other)
{
    std::swap(address_, other.address_);
    std::swap(count_, other.count_);
}

Pages xmalloc_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, size_t n_pages)
{
    EFI_PHYSICAL_ADDRESS addr = 0;
    ENSURE(BS->AllocatePages(type, memory_type, n_pages, &addr) == EFI_SUCCESS);
    return {addr, n_pages};
}

} // namespace vestrel::stub
