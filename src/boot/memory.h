// Pool and page memory and their owners. The x-routines halt when memory runs out, so they are for sizes
// that the stub controls; a size that comes from outside goes through a try_allocate.
#pragma once

#include <new>
#include <utility>

#include "base/bytes.h"
#include "base/owner.h"
#include "src/boot/assert.h"
#include "src/boot/services.h"

namespace vestrel::stub {

void* xmalloc(size_t size);
void* xmalloc_multiply(size_t count, size_t element_size);
/// Moves a block into a new one of another size. `old` may be null if `old_size` is 0.
void* xrealloc(void* old, size_t old_size, size_t new_size);
void free_pool(const void* block);

/// Pool memory, whether the stub allocated it or the firmware did.
template <class T>
using Pool = Owner<T, free_pool>;

template <PlainRecord T>
Pool<T> make_pool(const T& record)
{
    return Pool<T>{new (xmalloc(sizeof(T))) T{record}};
}

/// Copies to the front of `target`, which must be large enough, and returns what is left of it.
MutableBytes copy_bytes(MutableBytes target, Bytes source);

/// Overwrites with zeros in a way that the compiler cannot optimise out.
void wipe(MutableBytes bytes);

/// A record that is wiped when it goes.
template <PlainRecord T>
class Secret : Pinned {
public:
    ~Secret() { wipe(mutable_bytes_of(value_)); }

    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

private:
    T value_{};
};

/// Bytes in pool memory, uninitialised at first. Converts to Bytes and MutableBytes.
class [[nodiscard]] Buffer {
public:
    Buffer() = default;
    Buffer(Buffer&& other) noexcept { swap(other); }
    Buffer& operator=(Buffer&& other) noexcept
    {
        Buffer{std::move(other)}.swap(*this);
        return *this;
    }
    ~Buffer();

    static Buffer allocate(size_t size);
    static Buffer copy_of(Bytes bytes);
    static Result<Buffer> try_allocate(size_t size);

    u8* data() const { return block_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    u8* begin() const { return data(); }
    u8* end() const { return data() + size_; }
    MutableBytes bytes() const { return {data(), size_}; }

    /// The record that the firmware put at the start.
    template <class T>
    T* as() const
    {
        return reinterpret_cast<T*>(data());
    }

    /// Forgets the bytes from `size` on. Their memory stays.
    void truncate(size_t size);

    /// Has the contents wiped before they are released.
    void mark_secret() { secret_size_ = size_; }

private:
    Buffer(void* block, size_t size) : block_(static_cast<u8*>(block)), size_(size) {}
    void swap(Buffer& other);

    Pool<u8> block_;
    size_t size_ = 0;
    size_t secret_size_ = 0;
};

/// A run of whole pages.
class [[nodiscard]] Pages {
public:
    Pages() = default;
    /// Takes over pages that are already allocated.
    Pages(EFI_PHYSICAL_ADDRESS address, size_t count) : address_(address), count_(count) {}
    Pages(Pages&& other) noexcept { swap(other); }
    Pages& operator=(Pages&& other) noexcept
    {
        Pages{std::move(other)}.swap(*this);
        return *this;
    }
    ~Pages();

    /// Enough pages for `size` bytes, anywhere.
    static Result<Pages> try_allocate(EFI_MEMORY_TYPE memory_type, size_t size);
    /// The same at a multiple of `alignment`, which is a power of two.
    static Result<Pages> try_allocate_aligned(EFI_MEMORY_TYPE memory_type, u32 size, u32 alignment);

    EFI_PHYSICAL_ADDRESS address() const { return address_; }
    size_t count() const { return count_; }
    MutableBytes bytes() const { return {pointer_to<u8>(address_), count_ * EFI_PAGE_SIZE}; }

    /// Leaves the pages allocated, as somebody else's.
    void release() { count_ = 0; }

private:
    void swap(Pages& other);

    EFI_PHYSICAL_ADDRESS address_ = 0;
    size_t count_ = 0;
};

Pages xmalloc_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, size_t n_pages);

} // namespace vestrel::stub
