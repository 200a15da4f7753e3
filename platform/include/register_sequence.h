// Fixed programming sequences that mix plain stores with changes to some of a register's bits.
#pragma once

#include <span>

#include "base/registers.h"

namespace vestrel::kernel {

struct Step {
    static constexpr u32 whole_word = ~u32{0};

    static constexpr Step store(u32 offset, u32 value) { return {{offset}, {whole_word, value}}; }
    static constexpr Step store(Register reg, u32 value) { return store(reg.offset, value); }
    static constexpr Step set(u32 offset, u32 mask) { return {{offset}, {mask, mask}}; }
    static constexpr Step set(Register reg, u32 mask) { return set(reg.offset, mask); }
    static constexpr Step clear(u32 offset, u32 mask) { return {{offset}, {mask, 0}}; }
    static constexpr Step clear(Register reg, u32 mask) { return clear(reg.offset, mask); }

    Register reg;
    Bits bits;
};

void run(auto&& registers, std::span<const Step> sequence)
{
    for (const Step& step : sequence) {
        if (step.bits.mask == Step::whole_word)
            registers.write(step.reg, step.bits.value);
        else
            registers.update(step.reg, step.bits);
    }
}

/// Sets a bit and clears it again.
void pulse(auto&& registers, Register reg, Field field)
{
    registers.update(reg, field(1));
    registers.update(reg, field(0));
}

} // namespace vestrel::kernel
