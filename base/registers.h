// The vocabulary in which drivers declare 32-bit registers and their fields.
#pragma once

#include <concepts>
#include <type_traits>

#include "base/types.h"

namespace vestrel {

/// A register, by its byte offset in its window.
struct Register {
    u32 offset;

    /// The same register in a bank that lies `distance` bytes further on.
    constexpr Register operator+(u32 distance) const { return {offset + distance}; }
    constexpr bool operator==(const Register&) const = default;
};

/// Values for some of a register's bits. An update changes only these; a write makes the others 0.
struct Bits {
    u32 mask = 0;
    u32 value = 0;

    constexpr Bits operator|(Bits other) const { return {mask | other.mask, value | other.value}; }
    constexpr Bits& operator|=(Bits other) { return *this = *this | other; }
    constexpr bool operator==(const Bits&) const = default;
};

/// A run of bits, `Field{high, low}`, or a single one, `Field{bit}`.
class Field {
public:
    constexpr explicit Field(unsigned bit) : Field(bit, bit) {}
    constexpr Field(unsigned high, unsigned low) : mask_((~u32{0} >> (31 - high + low)) << low), low_(low) {}

    constexpr u32 mask() const { return mask_; }
    constexpr u32 max() const { return mask_ >> low_; }

    /// This field set to `value`, which is cut to the field's width.
    template <class T>
        requires(std::integral<T> || std::is_enum_v<T>)
    constexpr Bits operator()(T value) const
    {
        return {mask_, (static_cast<u32>(value) << low_) & mask_};
    }

    /// This field's value in a word read from the register.
    constexpr u32 from(u32 word) const { return (word & mask_) >> low_; }

private:
    u32 mask_;
    unsigned low_;
};

/// One step of a fixed programming sequence.
struct RegisterWrite {
    constexpr RegisterWrite(u32 offset, u32 word) : reg{offset}, value(word) {}
    constexpr RegisterWrite(Register target, u32 word) : reg(target), value(word) {}
    constexpr RegisterWrite(Register target, Bits bits) : reg(target), value(bits.value) {}

    Register reg;
    u32 value;
};

} // namespace vestrel
