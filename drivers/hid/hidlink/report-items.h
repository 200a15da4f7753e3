// Writing a HID report descriptor (HID 1.11, 6.2.2) as a sum of named items, at compile time.
#pragma once

#include <array>
#include <bit>

#include "base/types.h"

namespace vestrel::kernel::hidlink::items {

struct Items {
    std::array<u8, 512> bytes{};
    size_t size = 0;

    consteval Items operator+(const Items& more) const
    {
        Items sum = *this;
        for (size_t index = 0; index < more.size; ++index)
            sum.bytes[sum.size++] = more.bytes[index];
        return sum;
    }
};

consteval Items item(u8 tag, u32 data, size_t data_size)
{
    Items encoded{.bytes = {static_cast<u8>(tag | std::bit_width(data_size))}, .size = 1};
    for (size_t index = 0; index < data_size; ++index)
        encoded.bytes[encoded.size++] = static_cast<u8>(data >> 8 * index);
    return encoded;
}

/// Each takes the shortest form that holds its value.
struct UnsignedItem {
    u8 tag;

    consteval Items operator()(u16 value) const { return item(tag, value, value <= 0xff ? 1 : 2); }
};

struct SignedItem {
    u8 tag;

    consteval Items operator()(i32 value) const
    {
        return item(tag, value,
                    value == static_cast<i8>(value)    ? 1
                    : value == static_cast<i16>(value) ? 2
                                                       : 4);
    }
};

inline constexpr UnsignedItem input{0x80}, feature{0xb0}, collection{0xa0};
inline constexpr UnsignedItem usage_page{0x04}, unit{0x64}, report_size{0x74}, report_id{0x84},
    report_count{0x94};
inline constexpr UnsignedItem usage{0x08}, usage_minimum{0x18}, usage_maximum{0x28};
inline constexpr SignedItem logical_minimum{0x14}, logical_maximum{0x24};
inline constexpr SignedItem physical_minimum{0x34}, physical_maximum{0x44};
inline constexpr Items end_collection = item(0xc0, 0, 0), push = item(0xa4, 0, 0), pop = item(0xb4, 0, 0);

consteval Items unit_exponent(int exponent)
{
    return item(0x54, exponent & 0xf, 1);
}

/// The arguments of `input` and `feature`, of `collection`, and of `unit`.
inline constexpr u16 absolute = 0x02, padding = 0x03, relative = 0x06;
inline constexpr u16 physical = 0, application = 1, logical = 2;
inline constexpr u16 centimetre = 0x0011, second = 0x1001;

} // namespace vestrel::kernel::hidlink::items
