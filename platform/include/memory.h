// Kernel memory. It always comes zeroed, and always with an owner.
#pragma once

#include <new>
#include <span>
#include <utility>

#include "base/math.h"
#include "base/owner.h"
#include "platform/include/error.h"

namespace vestrel::kernel {

/// Whether an allocation may wait for memory, which atomic context must not.
enum class Allocation { may_sleep, atomic };

/// The raw allocator under the owners below. Null when there is no memory.
void* kzalloc(size_t size, Allocation = Allocation::may_sleep);
void kfree(const void* memory);

template <class T>
void kdelete(T* object)
{
    object->~T();
    kfree(object);
}

template <class T>
using Box = Owner<T, kdelete<T>>;

/// For a block that may be larger than physically contiguous memory can serve: it may be mapped from
/// scattered pages, so it goes back with kvfree, never kfree. It may sleep.
void* kvzalloc(size_t size);
/// Releases what either allocator gave.
void kvfree(const void* memory);

template <class T>
void kvdelete(T* object)
{
    object->~T();
    kvfree(object);
}

template <class T>
using KvBox = Owner<T, kvdelete<T>>;

template <class T, Allocation how = Allocation::may_sleep, class... Arguments>
Result<Box<T>> make_box(Arguments&&... arguments)
{
    void* memory = kzalloc(sizeof(T), how);
    if (!memory)
        return Error::enomem;
    return Box<T>{new (memory) T(std::forward<Arguments>(arguments)...)};
}

/// An owned run of elements whose number is known only at run time.
template <class T>
class [[nodiscard]] Array {
public:
    static Result<Array> allocate(size_t count, Allocation how = Allocation::may_sleep)
    {
        const auto size = checked_multiply(count, sizeof(T));
        auto* first = static_cast<T*>(size ? kzalloc(*size, how) : nullptr);
        if (!first)
            return Error::enomem;
        for (size_t i = 0; i < count; ++i)
            new (first + i) T();
        return Array{{first, count}};
    }

    constexpr Array() = default;
    Array(Array&& other) noexcept : elements_(std::exchange(other.elements_, {})) {}
    Array& operator=(Array&& other) noexcept
    {
        const Array replaced{std::exchange(elements_, std::exchange(other.elements_, {}))};
        return *this;
    }
    ~Array()
    {
        for (T& element : elements_)
            element.~T();
        kfree(elements_.data());
    }

    explicit operator bool() const { return elements_.data() != nullptr; }
    std::span<T> span() const { return elements_; }
    T* data() const { return elements_.data(); }
    size_t size() const { return elements_.size(); }
    T& operator[](size_t index) const { return elements_[index]; }
    T* begin() const { return data(); }
    T* end() const { return data() + size(); }

private:
    explicit Array(std::span<T> elements) : elements_(elements) {}

    std::span<T> elements_;
};

} // namespace vestrel::kernel
