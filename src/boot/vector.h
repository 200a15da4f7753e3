// A growable array in pool memory, and the sort that goes with it.
#pragma once

#include <algorithm>
#include <span>
#include <utility>

#include "base/math.h"

#include "src/boot/memory.h"

namespace vestrel::stub {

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
    static constexpr size_t first_capacity = 16;

    /// Half as much again each time, so that filling a vector copies each element a bounded number of
    /// times, however many there are, and the room left over is at most half of what is used.
    void grow()
    {
        const size_t larger_capacity = capacity_ == 0 ? first_capacity : capacity_ + capacity_ / 2;
        const size_t larger_size = checked_multiply(larger_capacity, sizeof(T)).value_or(SIZE_MAX);
        void* larger = xrealloc(storage_.release(), size_ * sizeof(T), larger_size);
        storage_.reset(static_cast<T*>(larger));
        capacity_ = larger_capacity;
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

/// Runs this short are sorted by insertion before they are merged: there it is the quicker of the two.
inline constexpr size_t run_length = 16;

template <class T>
void insertion_sort(std::span<T> members, auto& compare)
{
    for (size_t i = 1; i < members.size(); ++i) {
        T key = std::move(members[i]);
        size_t place = i;
        for (; place > 0 && compare(members[place - 1], key) > 0; --place)
            members[place] = std::move(members[place - 1]);
        members[place] = std::move(key);
    }
}

/// Merges the two sorted runs `from[begin, middle)` and `from[middle, end)` into `to` at the same places.
/// On a tie the left run goes first, which keeps equal members in their order.
template <class T>
void merge(T* from, T* to, size_t begin, size_t middle, size_t end, auto& compare)
{
    size_t left = begin;
    size_t right = middle;
    for (size_t out = begin; out < end; ++out) {
        const bool take_left = right == end || (left < middle && compare(from[left], from[right]) <= 0);
        to[out] = std::move(from[take_left ? left++ : right++]);
    }
}

} // namespace sort_detail

/// Sorts ascending by a three-way comparison, and keeps equal members in their order: the order that an
/// insertion sort gives, but in time that grows as n log n, since a directory on the volume may hold
/// tens of thousands of names. Merging needs as many members again, which the pool gives.
template <class T>
void sort_pointer_array(std::span<T> members, auto compare)
{
    using namespace sort_detail;
    const size_t count = members.size();
    for (size_t begin = 0; begin < count; begin += run_length)
        insertion_sort(members.subspan(begin, std::min(run_length, count - begin)), compare);
    if (count <= run_length)
        return;

    const Pool<T> scratch_block{static_cast<T*>(xmalloc_multiply(count, sizeof(T)))};
    T* const scratch = scratch_block.get();
    for (size_t i = 0; i < count; ++i)
        new (scratch + i) T{};

    T* from = members.data();
    T* to = scratch;
    for (size_t width = run_length; width < count; width *= 2) {
        for (size_t begin = 0; begin < count; begin += 2 * width) {
            const size_t middle = std::min(begin + width, count);
            merge(from, to, begin, middle, std::min(begin + 2 * width, count), compare);
        }
        std::swap(from, to);
    }
    if (from != members.data())
        std::ranges::move(std::span{from, count}, members.data());
    for (size_t i = 0; i < count; ++i)
        scratch[i].~T();
}

} // namespace vestrel::stub
