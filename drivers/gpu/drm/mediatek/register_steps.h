// Fixed sequences of register changes, for the bits of both generations whose single meanings are unknown.
#pragma once

#include "platform/include/regmap.h"

namespace vestrel::kernel::mediatek {

struct RegisterStep {
    Register reg;
    Bits bits;
};

inline void apply(regmap& regs, std::span<const RegisterStep> steps)
{
    for (const RegisterStep& step : steps)
        regs.update(step.reg, step.bits);
}

} // namespace vestrel::kernel::mediatek
