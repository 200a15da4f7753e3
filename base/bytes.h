// Bounds-checked access to bytes that come from outside, and integers of a fixed byte order.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <optional>
#include <span>
#include <type_traits>

#include "base/types.h"

namespace vestrel {

static_assert(std::endian::native == std::endian::little, "firmware records are read as they lie in memory");

using Bytes = std::span<const u8>;
using MutableBytes = std::span<u8>;

template <class T>
concept PlainRecord = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>;

/// An integer as a wire format stores it: in the given byte order and with no alignment.
template <std::integral T, std::endian Order>
class Ordered {
public:
    Ordered() = default;
    constexpr Ordered(T value) : bytes_(std::bit_cast<decltype(bytes_)>(reorder(value))) {}
    constexpr operator T() const { return reorder(std::bit_cast<T>(bytes_)); }

private:
    static constexpr T reorder(T value)
    {
        return Order == std::endian::native ? value : std::byteswap(value);
    }

    std::array<u8, sizeof(T)> bytes_;
};

using le16 = Ordered<u16, std::endian::little>;
using le32 = Ordered<u32, std::endian::little>;
using le64 = Ordered<u64, std::endian::little>;
using be16 = Ordered<u16, std::endian::big>;
using be32 = Ordered<u32, std::endian::big>;
using be64 = Ordered<u64, std::endian::big>;

/// The `size` elements at `offset`, if all of them are there.
template <class T>
constexpr std::optional<std::span<T>> slice(std::span<T> whole, u64 offset, u64 size)
{
    if (offset > whole.size() || size > whole.size() - offset)
        return std::nullopt;
    return whole.subspan(offset, size);
}

/// A copy of the record at `offset`, if all of it is there.
template <PlainRecord T>
std::optional<T> read_at(Bytes bytes, u64 offset = 0)
{
    const auto source = slice(bytes, offset, sizeof(T));
    if (!source)
        return std::nullopt;
    T record;
    __builtin_memcpy(&record, source->data(), sizeof(T));
    return record;
}

/// Stores a record at `offset`; false, with nothing written, if it does not fit.
template <PlainRecord T>
bool write_at(MutableBytes bytes, u64 offset, const T& record)
{
    const auto target = slice(bytes, offset, sizeof(T));
    if (target)
        __builtin_memcpy(target->data(), &record, sizeof(T));
    return target.has_value();
}

/// The bytes that make up one record or array.
template <PlainRecord T>
Bytes bytes_of(const T& record)
{
    return {reinterpret_cast<const u8*>(&record), sizeof(T)};
}

template <PlainRecord T>
MutableBytes mutable_bytes_of(T& record)
{
    return {reinterpret_cast<u8*>(&record), sizeof(T)};
}

/// The bytes of the elements that a span, a string view or a container holds.
template <class Elements>
Bytes bytes_in(const Elements& elements)
{
    return {reinterpret_cast<const u8*>(elements.data()), elements.size() * sizeof(*elements.data())};
}

} // namespace vestrel
