// A growable array in pool memory, and the sort that goes with it.
#pragma once

#include <algorithm>
#include <span>
#include <utility>

#include "base/math.h"

#include "src/boot/memory.h"

namespace vestrel::stub {

namespace vector_detail {

/// The one body of every `Vector`'s growth: moves `size` elements of `element_size` bytes into a larger
/// block, which it returns, and sets `capacity` to the number that the block holds.
void* grow(void* storage, size_t size, size_t& capacity, size_t element_size);

} // namespace vector_detail

/// Growing moves the elements as plain bytes, so none may point into itself.
template <class T>
class [[nodiscard]] Vector {
public:
    Vector() = default;
    Vector(Vector&& other) noexcept { swap(other); }
    Vector& operator=(Vector&& other) noexcept
    {
        Vector{std::move(other)}.swap(*this);
        return *this;
    }
    ~Vector()
    {
        for (T& element : *this)
            element.~T();
    }

    T* data() { return storage_.get(); }
    const T* data() const { return storage_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    void push_back(T element)
    {
        if (size_ == capacity_)
            grow();
        new (end()) T{std::move(element)};
        ++size_;
    }

private:
    void grow()
    {
        storage_.reset(static_cast<T*>(vector_detail::grow(storage_.release(), size_, capacity_, sizeof(T))));
    }

    void swap(Vector& other)
    {
        std::swap(storage_, other.storage_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    Pool<T> storage_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

namespace sort_detail {

/// A three-way comparison of two records, and what the caller's comparison needs to make it.
struct RecordOrder {
    int (*compare)(const void* left, const void* right, const void* context);
    const void* context;
};

/// The one body of every `sort_pointer_array`: `count` records of `size` bytes each, moved as plain bytes,
/// so that it is compiled once and not for every record type.
void sort_records(void* records, size_t count, size_t size, RecordOrder order);

} // namespace sort_detail

/// Sorts ascending by a three-way comparison, and keeps equal members in their order: the order that an
/// insertion sort gives, but in time that grows as n log n, since a directory on the volume may hold
/// tens of thousands of names. The members move as plain bytes, as they do when a `Vector` grows, so none
/// may point into itself.
template <class T, class Compare>
void sort_pointer_array(std::span<T> members, Compare compare)
{
    const auto compare_records = [](const void* left, const void* right, const void* context) -> int {
        return (*static_cast<const Compare*>(context))(*static_cast<const T*>(left),
                                                       *static_cast<const T*>(right));
    };
    sort_detail::sort_records(members.data(), members.size(), sizeof(T),
                              {.compare = compare_records, .context = &compare});
}

} // namespace vestrel::stub
