// Failure as a value. The firmware side and the kernel side each bind their own error enumeration
// to BasicResult under the name Result; in both, zero stands for success.
#pragma once

#include <concepts>
#include <optional>
#include <tuple> // For std::ignore, with which a failure that does not matter is dropped.
#include <type_traits>
#include <utility>

namespace vestrel {

template <class E>
concept ErrorCode = std::is_scoped_enum_v<E>;

/// A value, or the reason why there is none. Both convert to it, so a function just returns either.
template <class T, ErrorCode E>
class [[nodiscard]] BasicResult {
public:
    template <class U = T>
        requires(std::convertible_to<U, T> && !std::same_as<std::remove_cvref_t<U>, E>)
    constexpr BasicResult(U&& value) : value_(std::in_place, std::forward<U>(value))
    {}
    constexpr BasicResult(E error) : error_(error) {}

    constexpr explicit operator bool() const { return value_.has_value(); }
    /// Zero when there is a value.
    constexpr E error() const { return error_; }

    constexpr T& operator*() & { return *value_; }
    constexpr const T& operator*() const& { return *value_; }
    constexpr T&& operator*() && { return *std::move(value_); }
    constexpr T* operator->() { return &*value_; }
    constexpr const T* operator->() const { return &*value_; }

    constexpr T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    constexpr T value_or(T fallback) && { return value_ ? *std::move(value_) : std::move(fallback); }

private:
    std::optional<T> value_;
    E error_{};
};

/// Success (`return {};`) or an error. A bare status code converts to whichever of the two it means.
template <ErrorCode E>
class [[nodiscard]] BasicResult<void, E> {
public:
    constexpr BasicResult() = default;
    constexpr BasicResult(E status) : status_(status) {}

    constexpr explicit operator bool() const { return status_ == E{}; }
    constexpr E error() const { return status_; }
    constexpr void operator*() const {}

private:
    E status_{};
};

template <ErrorCode E>
BasicResult(E) -> BasicResult<void, E>;

} // namespace vestrel

/// Yields the value of a result, or returns its error from the enclosing function. Also takes a bare
/// status code. A lambda that uses it has to spell out its return type.
#define TRY(...)                                                                                             \
    ({                                                                                                       \
        ::vestrel::BasicResult try_result = (__VA_ARGS__);                                                   \
        if (!try_result) [[unlikely]]                                                                        \
            return try_result.error();                                                                       \
        *std::move(try_result);                                                                              \
    })
