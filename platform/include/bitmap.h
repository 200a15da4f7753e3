// Sets of small numbers, kept as bits in machine words.
#pragma once

#include <array>
#include <span>

#include "base/math.h"

namespace vestrel::kernel {

inline constexpr size_t bits_per_word = 64;

constexpr size_t bitmap_words(size_t bits)
{
    return div_round_up(bits, bits_per_word);
}

template <size_t bits>
using Bitmap = std::array<u64, bitmap_words(bits)>;

/// A number beyond the bitmap is not in it.
constexpr bool test_bit(std::span<const u64> bitmap, size_t index)
{
    return index / bits_per_word < bitmap.size() &&
           (bitmap[index / bits_per_word] >> index % bits_per_word & 1);
}

constexpr void assign_bit(std::span<u64> bitmap, size_t index, bool value)
{
    const u64 mask = u64{1} << index % bits_per_word;
    u64& word = bitmap[index / bits_per_word];
    word = value ? word | mask : word & ~mask;
}

} // namespace vestrel::kernel
