// Register maps: registers behind a lock, a range check and, if wanted, a clock or an indirect bus.
#pragma once

#include "platform/include/clk.h"
#include "platform/include/device.h"
#include "platform/include/mmio.h"

namespace vestrel::kernel {

/// A map never sleeps. Writes report nothing, since no caller could do anything about them.
class regmap : public RegisterAccess, Pinned {
public:
    Result<u32> try_read(Register);
    /// 0 when the read fails.
    u32 read(Register reg) { return try_read(reg).value_or(0); }
    void write_word(Register, u32 value);
    /// Reads and changes under the map's lock; writes back only if that made a difference.
    void update(Register, Bits);
    /// The same, but always writes back.
    void force_update(Register, Bits);

protected:
    regmap() = default;
    ~regmap() = default;
};

struct regmap_config {
    const char* name = nullptr;
    u32 val_bits = 32;
    u32 reg_stride = 4;
    u32 max_register;
    /// For devm_regmap_init: the accessors of registers that are not mapped.
    u32 (*reg_read)(void* context, u32 reg) = nullptr;
    void (*reg_write)(void* context, u32 reg, u32 value) = nullptr;
};

Result<regmap*> devm_regmap_init_mmio(device&, Mmio, const regmap_config&);
Result<regmap*> devm_regmap_init(device&, void* context, const regmap_config&);

/// Prepares the clock; the map then enables it round every access.
Result<> regmap_mmio_attach_clk(regmap&, clk*);
void regmap_mmio_detach_clk(regmap&);

/// The one map over the first window of a node, shared by all who ask.
Result<regmap*> device_node_to_regmap(device_node*);

} // namespace vestrel::kernel
