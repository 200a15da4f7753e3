// Sole ownership of something that a named routine releases. Freestanding code has no <memory>.
#pragma once

#include <cstddef>
#include <utility>

namespace vestrel {

/// Holds a pointer and gives it to `Release` when it goes. Null means that nothing is held.
template <class T, auto Release>
class [[nodiscard]] Owner {
public:
    constexpr Owner() = default;
    constexpr Owner(std::nullptr_t) {}
    constexpr explicit Owner(T* object) : object_(object) {}
    constexpr Owner(Owner&& other) noexcept : object_(other.release()) {}
    constexpr Owner& operator=(Owner&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    constexpr ~Owner() { reset(); }

    constexpr explicit operator bool() const { return object_ != nullptr; }
    constexpr T* get() const { return object_; }
    constexpr T* operator->() const { return object_; }
    constexpr auto& operator*() const { return *object_; }

    /// Hands the object to somebody else, who then has to release it.
    constexpr T* release() { return std::exchange(object_, nullptr); }

    constexpr void reset(T* object = nullptr)
    {
        if (T* old = std::exchange(object_, object))
            Release(old);
    }

private:
    T* object_ = nullptr;
};

} // namespace vestrel
