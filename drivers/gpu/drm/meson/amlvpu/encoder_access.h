// Writing the parts of an encoder's record to the registers that are grouped in the same way.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu/encoder_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/encoder_timings.h"

namespace vestrel::kernel::meson {

inline void store(Mmio io, Register reg, OptionalWord word)
{
    if (word)
        io.write(reg, *word);
}

inline void store(Mmio io, RangeRegisters registers, Range range)
{
    io.write(registers.begin, range.begin);
    io.write(registers.end, range.end);
}

template <class Word, size_t count>
void store(Mmio io, const std::array<Register, count>& registers, const std::array<Word, count>& words)
{
    for (size_t i = 0; i < count; ++i)
        store(io, registers[i], words[i]);
}

} // namespace vestrel::kernel::meson
