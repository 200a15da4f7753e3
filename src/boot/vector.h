// A growable array in pool memory, and the sort that goes with it.
#pragma once

#include <span>
#include <utility>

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

    /// By doubling, so that the elements are copied a constant number of times on average, however many
    /// there come to be.
    void grow()
    {
        capacity_ = capacity_ == 0 ? first_capacity : capacity_ * 2;
        void* larger = xrealloc(storage_.release(), size_ * sizeof(T), capacity_ * sizeof(T));
        storage_.reset(static_cast<T*>(larger));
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

/// A stable insertion sort, ascending by a three-way comparison. The members are owners of pointers, so
/// moving them is cheap, and there are only as many as a directory has files.
template <class T>
void sort_pointer_array(std::span<T> members, auto compare)
{
    for (size_t i = 1; i < members.size(); ++i) {
        T key = std::move(members[i]);
        size_t place = i;
        for (; place > 0 && compare(members[place - 1], key) > 0; --place)
            members[place] = std::move(members[place - 1]);
        members[place] = std::move(key);
    }
}

} // namespace vestrel::stub
