// Reading a field out of a word that a model was given. Bounds come as in a driver's Field{high, low},
// so a field reads the same on both sides of the bus.
#pragma once

#include "base/registers.h"

namespace vestrel::sim {

/// Bits `high` to `low` of a word, as a number.
constexpr u32 bits(u32 word, unsigned high, unsigned low)
{
    return Field{high, low}.from(word);
}

/// Bit `index` of a word: 0 or 1.
constexpr u32 bits(u32 word, unsigned index)
{
    return Field{index}.from(word);
}

} // namespace vestrel::sim
