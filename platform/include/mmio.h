// Plain access to a mapped window of registers.
#pragma once

#include <span>

#include "base/registers.h"

namespace vestrel::kernel {

/// The operations on 32-bit registers that follow from `read` and `write_word`, for windows and
/// register maps alike.
struct RegisterAccess {
    void write(this auto&& self, Register reg, u32 value) { self.write_word(reg, value); }
    /// The register's other bits become 0.
    void write(this auto&& self, Register reg, Bits bits) { self.write_word(reg, bits.value); }

    /// Runs a fixed sequence in its order.
    void write(this auto&& self, std::span<const RegisterWrite> sequence)
    {
        for (const RegisterWrite& step : sequence) {
            if (step.stores_word())
                self.write_word(step.reg, step.value);
            else
                self.update(step.reg, Bits{step.mask, step.value});
        }
    }

    /// Sets a bit and clears it again.
    void pulse(this auto&& self, Register reg, Field field)
    {
        self.update(reg, field(1));
        self.update(reg, field(0));
    }

    u32 read_field(this auto&& self, Register reg, Field field) { return field.from(self.read(reg)); }
    void set_bits(this auto&& self, Register reg, u32 mask) { self.update(reg, Bits{mask, mask}); }
    void clear_bits(this auto&& self, Register reg, u32 mask) { self.update(reg, Bits{mask, 0}); }
};

struct io_mapping;

/// A handle, cheap to copy; the mapping itself belongs to the device.
class Mmio : public RegisterAccess {
public:
    constexpr Mmio() = default;
    constexpr explicit Mmio(io_mapping* mapping, u32 base = 0) : mapping_(mapping), base_(base) {}

    /// The bank of registers that begins `offset` bytes in.
    constexpr Mmio at(u32 offset) const { return Mmio{mapping_, base_ + offset}; }

    u32 read(Register) const;
    void write_word(Register, u32 value) const;
    /// Reads, changes and always writes back.
    void update(Register reg, Bits bits) const
    {
        write_word(reg, (read(reg) & ~bits.mask) | (bits.value & bits.mask));
    }

    u8 read_byte(u32 offset) const;
    void write_byte(u32 offset, u8 value) const;

private:
    io_mapping* mapping_ = nullptr;
    u32 base_ = 0;
};

} // namespace vestrel::kernel
