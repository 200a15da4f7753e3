// The arithmetic that the stack's timing formulas share.
#pragma once

#include <concepts>
#include <type_traits>

#include "base/types.h"

namespace vestrel::kernel::sun4i {

/// Divisors come from modes, registers and attached devices, and any of them can be 0.
template <std::integral T>
constexpr T quotient_or_zero(T dividend, std::type_identity_t<T> divisor)
{
    return divisor == 0 ? 0 : dividend / divisor;
}

constexpr u64 hz_from_khz(u64 khz)
{
    return khz * 1000;
}

} // namespace vestrel::kernel::sun4i
