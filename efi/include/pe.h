// The headers of an image in the PE/COFF format.
#pragma once

#include <string_view>

#include "base/types.h"

namespace vestrel::efi {

inline constexpr u16 IMAGE_DOS_SIGNATURE = 0x5a4d; // "MZ"
inline constexpr u32 IMAGE_NT_SIGNATURE = 0x4550;  // "PE\0\0"

inline constexpr u16 IMAGE_FILE_MACHINE_UNKNOWN = 0;
inline constexpr u16 IMAGE_FILE_MACHINE_ARM64 = 0xaa64;

inline constexpr u16 IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10b;
inline constexpr u16 IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20b;

inline constexpr u16 IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
inline constexpr u16 IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100;

inline constexpr size_t IMAGE_DIRECTORY_ENTRY_SECURITY = 4;
inline constexpr size_t IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;

inline constexpr u32 IMAGE_SCN_CNT_CODE = 0x00000020;
inline constexpr u32 IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
inline constexpr u32 IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr u32 IMAGE_SCN_MEM_READ = 0x40000000;
inline constexpr u32 IMAGE_SCN_MEM_WRITE = 0x80000000;

struct DosHeader {
    u16 e_magic;
    u8 unused[58];
    /// Where the PeHeader lies.
    u32 e_lfanew;
};
static_assert(sizeof(DosHeader) == 64);

struct CoffFileHeader {
    u16 Machine;
    u16 NumberOfSections;
    u32 TimeDateStamp;
    u32 PointerToSymbolTable;
    u32 NumberOfSymbols;
    u16 SizeOfOptionalHeader;
    u16 Characteristics;
};
static_assert(sizeof(CoffFileHeader) == 20);

struct PeDataDirectory {
    u32 VirtualAddress;
    u32 Size;
};

/// The end of the optional header, which differs between PE32 and PE32+ in the width of its sizes.
/// Only the first NumberOfRvaAndSizes directories are there in a file.
template <class Size>
struct PeOptionalHeaderTail {
    Size SizeOfStackReserve;
    Size SizeOfStackCommit;
    Size SizeOfHeapReserve;
    Size SizeOfHeapCommit;
    u32 LoaderFlags;
    u32 NumberOfRvaAndSizes;
    PeDataDirectory DataDirectory[16];
};

struct PeOptionalHeader {
    u16 Magic;
    u8 MajorLinkerVersion;
    u8 MinorLinkerVersion;
    u32 SizeOfCode;
    u32 SizeOfInitializedData;
    u32 SizeOfUninitializedData;
    u32 AddressOfEntryPoint;
    u32 BaseOfCode;
    /// In PE32 these bytes are BaseOfData and a 32-bit ImageBase.
    u64 ImageBase;
    u32 SectionAlignment;
    u32 FileAlignment;
    u16 MajorOperatingSystemVersion;
    u16 MinorOperatingSystemVersion;
    u16 MajorImageVersion;
    u16 MinorImageVersion;
    u16 MajorSubsystemVersion;
    u16 MinorSubsystemVersion;
    u32 Win32VersionValue;
    u32 SizeOfImage;
    u32 SizeOfHeaders;
    u32 CheckSum;
    u16 Subsystem;
    u16 DllCharacteristics;
    union {
        PeOptionalHeaderTail<u64> pe32_plus;
        PeOptionalHeaderTail<u32> pe32;
    };
};
static_assert(sizeof(PeOptionalHeader) == 240 && offsetof(PeOptionalHeader, SizeOfImage) == 56);
static_assert(offsetof(PeOptionalHeader, pe32.DataDirectory) == 96 &&
              offsetof(PeOptionalHeader, pe32_plus.DataDirectory) == 112);

struct PeHeader {
    u32 Signature;
    CoffFileHeader FileHeader;
    PeOptionalHeader OptionalHeader;

    /// Counted from the start of this header.
    constexpr u64 section_table_offset() const
    {
        return sizeof(Signature) + sizeof(FileHeader) + FileHeader.SizeOfOptionalHeader;
    }
};
static_assert(sizeof(PeHeader) == 264 && offsetof(PeHeader, OptionalHeader) == 24);

/// Packed, because nothing makes a file put its section table on a boundary.
struct [[gnu::packed]] PeSectionHeader {
    /// Padded with NULs; a name of eight characters has none.
    char Name[8];
    u32 VirtualSize;
    u32 VirtualAddress;
    u32 SizeOfRawData;
    u32 PointerToRawData;
    u32 PointerToRelocations;
    u32 PointerToLinenumbers;
    u16 NumberOfRelocations;
    u16 NumberOfLinenumbers;
    u32 Characteristics;

    constexpr std::string_view name() const
    {
        size_t length = 0;
        while (length < sizeof(Name) && Name[length] != '\0')
            ++length;
        return {Name, length};
    }
};
static_assert(sizeof(PeSectionHeader) == 40);

} // namespace vestrel::efi
