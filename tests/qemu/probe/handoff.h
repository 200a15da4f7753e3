// What a kernel finds at its entry. Nothing here is shared with the boot chain, so that a wrong offset
// or GUID on that side shows in the report.
#pragma once

#include <array>

#include "base/bytes.h"

namespace vestrel::probe {

// Describes the memory that firmware and boot loader leave behind, as structures laid directly
// over it. The way in is the system table, whose find method looks up a configuration table by its
// GUID and returns it as the type that the caller names. Because nothing is copied or converted,
// the order and width of the fields are the format itself, and the assertions hold sizes and
// offsets in place.
struct Guid {
    u32 time_low;
    u16 time_mid;
    u16 time_high;
    std::array<u8, 8> rest;

    bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16);

namespace guid {
// The first three parts are little-endian numbers in memory and the rest are plain bytes: this one
// begins 27 e4 68 55.
inline constexpr Guid initrd{0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};
inline constexpr Guid seed{0x1ce1e5bc, 0x7ceb, 0x42f2, {0x81, 0xe5, 0x8a, 0xad, 0xf1, 0x80, 0xf5, 0x7b}};
inline constexpr Guid screen{0xe03fc20a, 0x85dc, 0x406e, {0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95}};
inline constexpr Guid event_log{0xb7799cb0, 0xeca2, 0x4943, {0x96, 0x67, 0x1f, 0xae, 0x07, 0xb7, 0x47, 0xfa}};
inline constexpr Guid final_log{0x1e2ed096, 0x30e2, 0x4254, {0xbd, 0x89, 0x86, 0x3b, 0xbe, 0xf8, 0x23, 0x25}};
inline constexpr Guid reserved{0x888eb0c6, 0x8ede, 0x4ff5, {0xa8, 0xf0, 0x9a, 0xee, 0x5c, 0xb9, 0x77, 0xc2}};
inline constexpr Guid boot_map{0x800f683f, 0xd08b, 0x423a, {0xa2, 0x93, 0x96, 0x5c, 0x3c, 0x6f, 0xe2, 0xb4}};
inline constexpr Guid smbios{0xf2fd1544, 0x9794, 0x4a2c, {0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94}};
inline constexpr Guid loader{0x4a67b082, 0x0a4c, 0x41cf, {0xb6, 0xc7, 0x44, 0x0b, 0x29, 0xbb, 0x8c, 0x4f}};
} // namespace guid

struct RuntimeServices {
    // The table's header of 24 bytes and six services of 8 bytes each, which puts get_variable at
    // offset 72.
    u8 header_and_earlier_services[72];
    u64 (*get_variable)(const char16_t* name, const Guid* vendor, u32* attributes, u64* size, void* data);
    u64 (*get_next_variable_name)(u64* size, char16_t* name, Guid* vendor);
};

struct ConfigurationTable {
    Guid guid;
    const void* table;
};
static_assert(sizeof(ConfigurationTable) == 24);

struct SystemTable {
    u8 header_and_consoles[88];
    const RuntimeServices* runtime_services;
    const void* boot_services;
    u64 table_count;
    const ConfigurationTable* tables;

    template <class Table>
    const Table* find(const Guid& guid) const
    {
        // The first match wins. The cast takes the caller's word for the type, so Table must be
        // the structure that belongs to the GUID.
        for (const auto& entry : std::span{tables, table_count}) {
            if (entry.guid == guid)
                return static_cast<const Table*>(entry.table);
        }
        return nullptr;
    }
};
static_assert(sizeof(SystemTable) == 120);

// Four bytes of padding follow the type, since the next field is aligned to eight. Firmware may
// place descriptors further apart than this size, so a walk over the map has to use the stride
// that came with it.
struct MemoryDescriptor {
    u32 type;
    u64 physical_start;
    u64 virtual_start;
    u64 pages;
    u64 attributes;
};
static_assert(sizeof(MemoryDescriptor) == 40);

struct BootMemoryMap {
    u64 map_size;
    u64 descriptor_size;
    // Padding follows here too, and puts the key at offset 24.
    u32 descriptor_version;
    u64 key;
    u64 buffer_size;
};
static_assert(sizeof(BootMemoryMap) == 0x28);

struct Initrd {
    const u8* base;
    u64 size;
};
static_assert(sizeof(Initrd) == 16);

struct Seed {
    u32 size;
    u8 bytes[];
};
static_assert(offsetof(Seed, bytes) == 4);

struct EventLog {
    u32 size;
    u32 final_events_before_boot;
    u8 version;
    u8 entries[];
};
// The entries follow the version byte directly, at 9, whereas sizeof would give 12 because of
// padding at the end.
static_assert(offsetof(EventLog, entries) == 9);

struct FinalEvents {
    u64 version;
    u64 count;
    u8 entries[];
};
static_assert(offsetof(FinalEvents, entries) == 16);

struct ColourField {
    u8 size;
    u8 position;
};
static_assert(sizeof(ColourField) == 2);

struct ScreenInfo {
    u8 unused_0[0x0f];
    u8 video_type;
    u8 unused_1[2];
    le16 width, height, depth;
    le32 base_low, size;
    u8 unused_2[4];
    le16 line_length;
    ColourField red, green, blue, spare;
    u8 unused_3[4];
    le16 pages;
    u8 unused_4[2];
    le32 capabilities, base_high;
    u8 unused_5[2];
};
// Both base_high, at 0x3a, and capabilities, at 0x36, are off a four-byte boundary, so le32 must
// not bring any alignment of its own.
static_assert(sizeof(ScreenInfo) == 64 && offsetof(ScreenInfo, base_high) == 0x3a);

} // namespace vestrel::probe
