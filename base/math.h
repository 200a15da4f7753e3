// Integer arithmetic for addresses, sizes and clock rates.
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>

#include "base/types.h"

namespace vestrel {

constexpr u32 bit(unsigned index)
{
    return u32{1} << index;
}

constexpr u32 low_32_bits(u64 value)
{
    return static_cast<u32>(value);
}

constexpr u32 high_32_bits(u64 value)
{
    return static_cast<u32>(value >> 32);
}

template <std::integral T>
constexpr T div_round_up(T dividend, std::type_identity_t<T> divisor)
{
    return dividend / divisor + (dividend % divisor > 0);
}

/// For a dividend that is not negative; a half rounds up.
template <std::integral T>
constexpr T div_round_closest(T dividend, std::type_identity_t<T> divisor)
{
    return dividend / divisor + (dividend % divisor >= divisor - divisor / 2);
}

template <std::integral T>
constexpr T align_down(T value, std::type_identity_t<T> alignment)
{
    return value - value % alignment;
}

/// Wraps at the top of an unsigned type: values from outside go through checked_align_up.
template <std::integral T>
constexpr T align_up(T value, std::type_identity_t<T> alignment)
{
    return div_round_up(value, alignment) * alignment;
}

template <std::integral T>
constexpr T abs_difference(T a, std::type_identity_t<T> b)
{
    return a > b ? a - b : b - a;
}

template <std::integral T>
constexpr std::optional<T> checked_add(T a, std::type_identity_t<T> b)
{
    T sum;
    return __builtin_add_overflow(a, b, &sum) ? std::nullopt : std::optional{sum};
}

template <std::integral T>
constexpr std::optional<T> checked_multiply(T a, std::type_identity_t<T> b)
{
    T product;
    return __builtin_mul_overflow(a, b, &product) ? std::nullopt : std::optional{product};
}

template <std::unsigned_integral T>
constexpr std::optional<T> checked_align_up(T value, std::type_identity_t<T> alignment)
{
    return checked_multiply(div_round_up(value, alignment), alignment);
}

} // namespace vestrel
