// The SMBIOS entry points and the structures that the boot chain reads (DMTF DSP0134), and the protocol
// that walks them (UEFI Platform Initialization 1.8, volume 5). A string field holds the string's number.
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr EFI_GUID SMBIOS_TABLE_GUID = "eb9d2d31-2d88-11d3-9a16-0090273fc14d"_guid;
inline constexpr EFI_GUID SMBIOS3_TABLE_GUID = "f2fd1544-9794-4a2c-992e-e5bbcf20e394"_guid;

struct [[gnu::packed]] SmbiosEntryPoint {
    char anchor[4];
    u8 checksum;
    u8 length;
    u8 major_version;
    u8 minor_version;
    u16 max_structure_size;
    u8 revision;
    u8 formatted_area[5];
    char intermediate_anchor[5];
    u8 intermediate_checksum;
    u16 table_size;
    u32 table_address;
    u16 structure_count;
    u8 bcd_revision;
};
static_assert(sizeof(SmbiosEntryPoint) == 31 && offsetof(SmbiosEntryPoint, table_size) == 22);

struct [[gnu::packed]] Smbios3EntryPoint {
    char anchor[5];
    u8 checksum;
    u8 length;
    u8 major_version;
    u8 minor_version;
    u8 document_revision;
    u8 revision;
    u8 reserved;
    u32 table_max_size;
    u64 table_address;
};
static_assert(sizeof(Smbios3EntryPoint) == 24 && offsetof(Smbios3EntryPoint, table_max_size) == 12);

enum class SmbiosType : u8 { system = 1, baseboard = 2, processor = 4, oem_strings = 11, end_of_table = 127 };

struct [[gnu::packed]] SmbiosHeader {
    SmbiosType type;
    /// Of the formatted area, this header included. The strings come after it.
    u8 length;
    u16 handle;
};
static_assert(sizeof(SmbiosHeader) == 4);

struct [[gnu::packed]] SmbiosSystem {
    static constexpr SmbiosType type = SmbiosType::system;

    SmbiosHeader header;
    u8 manufacturer;
    u8 product_name;
    u8 version;
    u8 serial_number;
    EFI_GUID uuid;
    u8 wake_up_type;
    u8 sku_number;
    u8 family;
};
static_assert(sizeof(SmbiosSystem) == 27 && offsetof(SmbiosSystem, wake_up_type) == 24);

struct [[gnu::packed]] SmbiosBaseboard {
    static constexpr SmbiosType type = SmbiosType::baseboard;

    SmbiosHeader header;
    u8 manufacturer;
    u8 product_name;
    u8 version;
    u8 serial_number;
};
static_assert(sizeof(SmbiosBaseboard) == 8);

struct [[gnu::packed]] SmbiosProcessor {
    static constexpr SmbiosType type = SmbiosType::processor;

    SmbiosHeader header;
    u8 socket;
    u8 processor_type;
    u8 family;
    u8 manufacturer;
    u32 id[2];
    u8 version;
};
static_assert(offsetof(SmbiosProcessor, id) == 8 && offsetof(SmbiosProcessor, version) == 0x10);

struct [[gnu::packed]] SmbiosOemStrings {
    static constexpr SmbiosType type = SmbiosType::oem_strings;

    SmbiosHeader header;
    u8 count;
};
static_assert(sizeof(SmbiosOemStrings) == 5);

/// The handle with which a walk starts, and which it gets back at the end.
inline constexpr u16 SMBIOS_HANDLE_PI_RESERVED = 0xfffe;

struct EFI_SMBIOS_PROTOCOL {
    static constexpr EFI_GUID guid = "03583ff6-cb36-4940-947e-b9b39f4afaf7"_guid;

    UnusedService Add;
    UnusedService UpdateString;
    UnusedService Remove;
    EFI_STATUS (*GetNext)(EFI_SMBIOS_PROTOCOL* self, u16* handle, const SmbiosType* type,
                          const SmbiosHeader** record, EFI_HANDLE* producer);
};

} // namespace vestrel::efi
