// One of the blocks that repeat inside a mixer's register map.
#pragma once

#include <span>

#include "platform/include/regmap.h"

namespace vestrel::kernel::sun4i {

class RegisterBank : public RegisterAccess {
public:
    RegisterBank(regmap& map, u32 base) : map_(map), base_(base) {}

    void write_word(Register reg, u32 value) const { map_.write_word(reg + base_, value); }
    void update(Register reg, Bits bits) const { map_.update(reg + base_, bits); }

    /// To consecutive registers.
    void write_run(Register first, std::span<const u32> words) const
    {
        for (u32 i = 0; i < words.size(); ++i)
            write_word(first + 4 * i, words[i]);
    }

private:
    regmap& map_;
    u32 base_;
};

} // namespace vestrel::kernel::sun4i
