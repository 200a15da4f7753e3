// The vocabulary in which drivers declare 32-bit registers and their fields.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "base/types.h"

namespace vestrel {

// Host builds of the modules, and of the kernel layer that they run on, define VESTREL_CHECK_FIELDS: there
// a value too wide for its field is a broken rule. The modules' own build for the machine compiles the same
// sources without it, so that shipped code pays for the check with neither a test nor a call. Only a switch
// of the build can give that: a seam chosen at link time would still leave both in the shipped code.
#ifdef VESTREL_CHECK_FIELDS
inline constexpr bool checks_fields = true;
#else
inline constexpr bool checks_fields = false;
#endif

/// Report `value`, which does not fit the field of `mask`, as an unsigned or as a signed number, and a
/// half of `bits` bits, which does not fit a half word. The kernel layer defines them for host builds; in
/// a constant expression the call itself is the error, because they are not `constexpr`.
void report_field_overflow(u64 value, u32 mask);
void report_signed_field_overflow(i64 value, u32 mask);
void report_half_width_overflow(unsigned bits);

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

template <class T>
concept FieldValue = std::integral<T> || std::is_enum_v<T>;

/// A run of bits, `Field{high, low}`, or a single one, `Field{bit}`.
class Field {
public:
    constexpr explicit Field(unsigned bit) : Field(bit, bit) {}
    constexpr Field(unsigned high, unsigned low) : mask_((~u32{0} >> (31 - high + low)) << low), low_(low) {}

    constexpr u32 mask() const { return mask_; }
    constexpr u32 max() const { return mask_ >> low_; }

    /// This field set to `value`, which has to fit it: a wider one does not compile in a constant
    /// expression, and breaks a rule in a host build.
    template <FieldValue T>
    constexpr Bits operator()(T value) const
    {
        if consteval {
            if (!fits(value))
                report_field_overflow(static_cast<u64>(value), mask_);
        } else {
            if constexpr (checks_fields) {
                if (!fits(value))
                    report_field_overflow(static_cast<u64>(value), mask_);
            }
        }
        return truncating(value);
    }

    /// This field, which holds a signed number as a two's complement, set to `value`. It has to lie in the
    /// field's signed range, -2^(n-1) to 2^(n-1)-1 for n bits: one outside does not compile in a constant
    /// expression, and breaks a rule in a host build, just as an unsigned value too wide for `operator()`
    /// does.
    template <std::signed_integral T>
    constexpr Bits signed_value(T value) const
    {
        if consteval {
            if (!fits_signed(value))
                report_signed_field_overflow(value, mask_);
        } else {
            if constexpr (checks_fields) {
                if (!fits_signed(value))
                    report_signed_field_overflow(value, mask_);
            }
        }
        return truncating(value);
    }

    /// This field set to the low bits of `value`, for the few places that mean to cut it.
    template <FieldValue T>
    constexpr Bits truncating(T value) const
    {
        return {mask_, (static_cast<u32>(value) << low_) & mask_};
    }

    template <FieldValue T>
    constexpr bool fits(T value) const
    {
        if constexpr (std::is_enum_v<T>)
            return fits(std::to_underlying(value));
        else if constexpr (std::is_signed_v<T>)
            return value >= 0 && static_cast<std::make_unsigned_t<T>>(value) <= max();
        else
            return value <= max();
    }

    template <std::signed_integral T>
    constexpr bool fits_signed(T value) const
    {
        const i64 highest = max() >> 1;
        return value >= -highest - 1 && value <= highest;
    }

    /// This field's value in a word read from the register.
    constexpr u32 from(u32 word) const { return (word & mask_) >> low_; }

private:
    u32 mask_;
    unsigned low_;
};

/// Refuses halves of `bits` bits unless they fit a half word, 1 to 16 bits, as a field refuses a value: a
/// width outside that does not compile in a constant expression, and breaks a rule in a host build. Only
/// there does it return true, and the word is then 0, since no field of that width exists to hold a half.
constexpr bool refuses_half_width(unsigned bits)
{
    const bool fits = bits >= 1 && bits <= 16;
    if consteval {
        if (!fits)
            report_half_width_overflow(bits);
    } else {
        if constexpr (checks_fields) {
            if (!fits) {
                report_half_width_overflow(bits);
                return true;
            }
        }
    }
    return false;
}

/// Many words hold two numbers of `bits` bits, one in each half, and each has to fit its half.
constexpr u32 halves(u32 high, u32 low, unsigned bits = 16)
{
    if (refuses_half_width(bits))
        return 0;
    return (Field{15 + bits, 16}(high) | Field{bits - 1, 0}(low)).value;
}

/// The same for two signed numbers, each held as a two's complement, and each in its half's signed range.
constexpr u32 signed_halves(int high, int low, unsigned bits = 16)
{
    if (refuses_half_width(bits))
        return 0;
    return (Field{15 + bits, 16}.signed_value(high) | Field{bits - 1, 0}.signed_value(low)).value;
}

/// One step of a fixed programming sequence: a whole word stored, or some of a register's bits changed. A
/// register whose use is not known is given by its bare offset, in every kind of step.
struct RegisterWrite {
    constexpr RegisterWrite(u32 offset, u32 word) : reg{offset}, value(word) {}
    constexpr RegisterWrite(Register target, u32 word) : reg(target), value(word) {}
    /// The register's other bits become 0, as in any write.
    constexpr RegisterWrite(Register target, Bits bits) : reg(target), value(bits.value) {}

    /// Only these bits change; the others are read and written back.
    static constexpr RegisterWrite update(Register target, Bits bits)
    {
        return {target, bits.value, bits.mask};
    }
    /// The bits of `mask` become 1, or 0, as with a window's `set_bits` and `clear_bits`.
    static constexpr RegisterWrite set_bits(Register target, u32 mask) { return {target, mask, mask}; }
    static constexpr RegisterWrite clear_bits(Register target, u32 mask) { return {target, 0, mask}; }

    static constexpr RegisterWrite update(u32 offset, Bits bits) { return update(Register{offset}, bits); }
    static constexpr RegisterWrite set_bits(u32 offset, u32 mask) { return set_bits(Register{offset}, mask); }
    static constexpr RegisterWrite clear_bits(u32 offset, u32 mask)
    {
        return clear_bits(Register{offset}, mask);
    }

    /// A step that changes every bit needs nothing read first.
    constexpr bool stores_word() const { return mask == ~u32{0}; }

    Register reg;
    u32 value;
    /// The bits that the step changes.
    u32 mask = ~u32{0};

private:
    constexpr RegisterWrite(Register target, u32 word, u32 changed) : reg(target), value(word), mask(changed)
    {}
};

} // namespace vestrel
