// Any section table in a kernel Image for the packer to read. Whatever code size it packs, the loader will
// make that much read-only and executable and the rest writable, so no writable byte may lie inside it and
// no code byte outside it.
#include <algorithm>
#include <optional>

#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/pe_file.h"
#include "tools/vestrel-pack/kernel.h"

namespace vestrel::fuzz {
namespace {

using namespace efi;
using fake::Blob;

/// Comes first in an input; the section headers follow, as many as there are whole ones.
struct Plan {
    le32 size_of_image;
    le32 boot_header_image_size;
};

/// Deflating is what a packing costs, and it grows with the Image, so Images stay small. The sections'
/// addresses and sizes still take any value.
constexpr u32 largest_image = 512 * KiB;

constexpr u32 boot_header_magic = 0x644d5241; // "ARM\x64"
constexpr u32 pe_header_offset = 0x40;
constexpr size_t section_table_offset = pe_header_offset + sizeof(PeHeader);
constexpr u32 headers_size = 0x1000;
constexpr size_t most_sections = (headers_size - section_table_offset) / sizeof(PeSectionHeader);

struct Image {
    Blob bytes;
    std::vector<PeSectionHeader> sections;
    /// As the loader allocates it, in whole pages.
    u64 size_in_memory;
};

Image image_of(const Plan& plan, Bytes table)
{
    Image image;
    for (size_t offset = 0;
         offset + sizeof(PeSectionHeader) <= table.size() && image.sections.size() < most_sections;
         offset += sizeof(PeSectionHeader))
        image.sections.push_back(*read_at<PeSectionHeader>(table, offset));

    // Every section's data that fits in the largest Image is in the file, so that it is the table and not a
    // short file that decides.
    u64 file_size = headers_size;
    for (const PeSectionHeader& section : image.sections) {
        const u64 end = u64{section.PointerToRawData} + section.SizeOfRawData;
        if (end <= largest_image)
            file_size = std::max(file_size, end);
    }

    const u64 boot_header_size = plan.boot_header_image_size % (largest_image + 1);
    test::PeFile pe;
    pe.header.FileHeader.NumberOfSections = static_cast<u16>(image.sections.size());
    pe.header.OptionalHeader.SizeOfImage = plan.size_of_image % (largest_image + 1);
    image.bytes.resize(file_size);
    write_at(image.bytes, 0, DosHeader{.e_magic = IMAGE_DOS_SIGNATURE, .e_lfanew = pe_header_offset});
    write_at(image.bytes, 0x10, boot_header_size);
    write_at(image.bytes, 0x38, boot_header_magic);
    write_at(image.bytes, pe_header_offset, pe.header);
    for (size_t index = 0; index < image.sections.size(); ++index)
        write_at(image.bytes, section_table_offset + index * sizeof(PeSectionHeader), image.sections[index]);

    image.size_in_memory = align_up<u64>(
        std::max<u64>({pe.header.OptionalHeader.SizeOfImage, boot_header_size, file_size}), EFI_PAGE_SIZE);
    return image;
}

/// The Image is laid out flat, so a section's bytes lie in memory where they lie in the file: all of its raw
/// data counts, and all of its size in memory.
struct Extent {
    u64 start;
    u64 end;
};

Extent extent_of(const PeSectionHeader& section)
{
    return {section.VirtualAddress,
            u64{section.VirtualAddress} + std::max(section.VirtualSize, section.SizeOfRawData)};
}

void check_code_size(const Image& image, u64 code_size)
{
    require(code_size > 0 && code_size % EFI_PAGE_SIZE == 0 && code_size <= image.size_in_memory,
            "the code is whole pages of the Image");
    // Read-only data between the code and the first writable section is made read-only with the code.
    std::optional<u64> lowest_writable;
    for (const PeSectionHeader& section : image.sections) {
        if (section.Characteristics & IMAGE_SCN_MEM_WRITE)
            lowest_writable = std::min<u64>(lowest_writable.value_or(UINT64_MAX), section.VirtualAddress);
    }
    require(code_size == lowest_writable, "the code ends where the lowest writable section begins");
    for (const PeSectionHeader& section : image.sections) {
        const auto [start, end] = extent_of(section);
        if (start == end)
            continue;
        if (section.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE))
            require(end <= code_size, "every code section lies in the code");
    }
}

PeSectionHeader section(u32 address, u32 size, u32 characteristics)
{
    return {.VirtualSize = size,
            .VirtualAddress = address,
            .SizeOfRawData = size,
            .PointerToRawData = address,
            .Characteristics = characteristics};
}

Blob input_of(std::initializer_list<PeSectionHeader> sections, u32 size_of_image)
{
    Blob input;
    fake::append(input, bytes_of(Plan{.size_of_image = size_of_image, .boot_header_image_size = 0}));
    for (const PeSectionHeader& header : sections)
        fake::append(input, bytes_of(header));
    return input;
}

} // namespace

std::vector<Blob> seeds()
{
    constexpr u32 code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
    constexpr u32 data = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;
    return {
        input_of({section(0x1000, 0x2000, code), section(0x3000, 0x1000, data)}, 0x4000),
        input_of({section(0x1000, 0x1000, code), section(0x2000, 0x800, IMAGE_SCN_MEM_READ),
                  section(0x3000, 0x1000, data), section(0x4000, 0, data)},
                 0x8000),
    };
}

void try_input(Bytes input)
{
    const auto plan = read_at<Plan>(input);
    if (!plan)
        return;
    const Image image = image_of(*plan, input.subspan(sizeof(Plan)));
    if (const auto packed = pack::compress_kernel(image.bytes))
        check_code_size(image, packed->code_size);
}

} // namespace vestrel::fuzz
