// The common data types of UEFI 2.10, section 2.3.1. Declarations under efi/include keep the names that
// their standards give them, so that they can be looked up there.
#pragma once

#include <string_view>

#include "base/types.h"
#include "efi/include/status.h"

namespace vestrel::efi {

/// Not `bool`, because the firmware fills these in and nothing holds it to 0 and 1.
using BOOLEAN = u8;
using EFI_PHYSICAL_ADDRESS = u64;
using EFI_VIRTUAL_ADDRESS = u64;
using EFI_LBA = u64;
using EFI_TPL = size_t;
using EFI_HANDLE = struct OpaqueHandle*;
using EFI_EVENT = struct OpaqueEvent*;

/// A slot of a service table or protocol that nothing here calls.
using UnusedService = void*;

/// Boot services run with memory mapped one to one, so these two only change the type.
template <class T = void>
T* pointer_to(EFI_PHYSICAL_ADDRESS address)
{
    return reinterpret_cast<T*>(address);
}

inline EFI_PHYSICAL_ADDRESS address_of(const void* pointer)
{
    return reinterpret_cast<EFI_PHYSICAL_ADDRESS>(pointer);
}

struct EFI_GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8 Data4[8];

    // By value, since a GUID inside a packed record cannot be bound to a reference.
    friend constexpr bool operator==(EFI_GUID, EFI_GUID) = default;
};
static_assert(sizeof(EFI_GUID) == 16);

/// A GUID from its usual text form. A malformed one does not compile.
consteval EFI_GUID operator""_guid(const char* characters, size_t length)
{
    const std::string_view text{characters, length};
    if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        __builtin_trap();

    const auto number = [text](size_t start, size_t digits) {
        u32 value = 0;
        for (size_t i = start; i < start + digits; ++i) {
            const size_t digit = std::string_view{"0123456789abcdef"}.find(text[i]);
            if (digit == std::string_view::npos)
                __builtin_trap();
            value = value << 4 | digit;
        }
        return value;
    };

    EFI_GUID guid{number(0, 8), static_cast<u16>(number(9, 4)), static_cast<u16>(number(14, 4)), {}};
    for (size_t i = 0; i < sizeof(guid.Data4); ++i)
        guid.Data4[i] = number((i < 2 ? 19 : 20) + 2 * i, 2);
    return guid;
}

struct EFI_TABLE_HEADER {
    u64 Signature;
    u32 Revision;
    u32 HeaderSize;
    u32 CRC32;
    u32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

struct EFI_TIME {
    u16 Year;
    u8 Month;
    u8 Day;
    u8 Hour;
    u8 Minute;
    u8 Second;
    u8 Pad1;
    u32 Nanosecond;
    i16 TimeZone;
    u8 Daylight;
    u8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);

} // namespace vestrel::efi
