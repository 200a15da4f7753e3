// Reads an Image's sizes from its two headers, the AArch64 boot header and the PE header, and deflates it.
#include "tools/vestrel-pack/kernel.h"

#include <algorithm>
#include <array>
#include <span>
#include <zlib.h>

#include "base/scope_guard.h"
#include "efi/include/memory.h"

namespace vestrel::pack {
namespace {

using namespace efi;

/// The first bytes of an Image, as the AArch64 boot protocol has them.
struct BootHeader {
    u32 code[2];
    u64 text_offset;
    u64 image_size;
    u64 flags;
    u64 reserved[3];
    u32 magic;
    u32 pe_header_offset;
};
static_assert(sizeof(BootHeader) == 64 && offsetof(BootHeader, magic) == 0x38);

constexpr u32 boot_header_magic = 0x644d5241; // "ARM\x64"
constexpr u32 zimg_image_type = 0x676d697a;   // "zimg"
constexpr u16 gzip_magic = 0x8b1f;

struct ImageSizes {
    u64 in_memory;
    /// Where the code ends, or why the Image's headers cannot tell.
    Result<u64> code = Problem::no_code_size;
};

/// The code ends where the first writable section begins. That marks a boundary only behind a read-only
/// section, and only on a page's edge: the loader makes whole pages read-only, so the code's last page
/// must hold no data. It marks one only in a table in address order, as PE tables are: in another, a
/// writable section listed later may lie below the first one listed.
Result<u64> code_size_of(std::span<const PeSectionHeader> sections)
{
    const auto out_of_order = std::ranges::adjacent_find(sections, [](const auto& before, const auto& after) {
        return after.VirtualAddress <= before.VirtualAddress;
    });
    if (out_of_order != sections.end())
        return Problem::sections_out_of_order;
    const auto writable = std::ranges::find_if(sections, [](const PeSectionHeader& section) {
        return section.Characteristics & IMAGE_SCN_MEM_WRITE;
    });
    if (writable == sections.end())
        return Problem::no_writable_section;
    if (writable == sections.begin())
        return sections.size() == 1 ? Problem::only_section_writable : Problem::first_section_writable;
    if (writable->VirtualAddress % EFI_PAGE_SIZE != 0)
        return Problem::code_shares_a_page;
    const u64 code_end = writable->VirtualAddress;
    // The loader makes all that lies above the boundary non-executable, so no code may reach past it, and a
    // section that is both code and writable cannot be on either side.
    if (std::ranges::any_of(sections, [&](const PeSectionHeader& section) {
            const u64 size = std::max(section.VirtualSize, section.SizeOfRawData);
            return (section.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE)) && size > 0 &&
                   section.VirtualAddress + size > code_end;
        }))
        return Problem::code_beyond_data;
    return code_end;
}

Result<ImageSizes> read_pe_sizes(Bytes image)
{
    const PeHeaders headers = TRY(PeHeaders::read(image));
    if (headers.pe.FileHeader.Machine != IMAGE_FILE_MACHINE_ARM64)
        return Problem::wrong_machine;
    for (const PeSectionHeader& section : headers.sections) {
        if (section.SizeOfRawData != 0 && section.PointerToRawData != section.VirtualAddress)
            return Problem::not_flat;
    }
    return ImageSizes{.in_memory = headers.pe.OptionalHeader.SizeOfImage,
                      .code = code_size_of(headers.sections)};
}

Result<ImageSizes> read_sizes(Bytes image)
{
    if (read_at<u16>(image) == gzip_magic || read_at<u32>(image, 4) == zimg_image_type)
        return Problem::already_packed;

    const auto header = read_at<BootHeader>(image);
    const bool has_boot_header = header && header->magic == boot_header_magic;
    const bool denies_pe_header = has_boot_header && header->pe_header_offset == 0;

    ImageSizes sizes{};
    if (read_at<u16>(image) == IMAGE_DOS_SIGNATURE && !denies_pe_header)
        sizes = TRY(read_pe_sizes(image));
    sizes.in_memory = std::max<u64>(sizes.in_memory, image.size());
    if (has_boot_header)
        sizes.in_memory = std::max(sizes.in_memory, header->image_size);

    if (sizes.in_memory > align_down<u64>(UINT32_MAX, EFI_PAGE_SIZE))
        return Problem::too_large;
    sizes.in_memory = align_up(sizes.in_memory, EFI_PAGE_SIZE);
    return sizes;
}

/// Returns zlib's last status.
int deflate_into(FileContents& output, z_stream& stream, Bytes input, int flush)
{
    stream.next_in = input.data();
    stream.avail_in = input.size();
    std::array<u8, 64 * KiB> chunk;
    int status = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        status = deflate(&stream, flush);
        output.insert(output.end(), chunk.data(), stream.next_out);
    } while (stream.avail_out == 0 && status == Z_OK);
    return status;
}

} // namespace

Result<FileContents> gzip(Bytes data, u64 padding)
{
    constexpr int with_gzip_wrapper = 16;
    static constexpr std::array<u8, 64 * KiB> zeros{};

    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + with_gzip_wrapper, MAX_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return Problem::compression_failed;
    const ScopeGuard end_stream{[&] { deflateEnd(&stream); }};

    FileContents member;
    deflate_into(member, stream, data, Z_NO_FLUSH);
    for (; padding > zeros.size(); padding -= zeros.size())
        deflate_into(member, stream, zeros, Z_NO_FLUSH);
    if (deflate_into(member, stream, Bytes{zeros}.first(padding), Z_FINISH) != Z_STREAM_END)
        return Problem::compression_failed;
    return member;
}

Result<CompressedKernel> compress_kernel(Bytes image, std::optional<u64> code_size)
{
    const ImageSizes sizes = TRY(read_sizes(image));
    const u64 code = code_size ? *code_size : TRY(sizes.code);
    // Memory attributes are set in whole pages, so code that ends inside one could not be made read-only.
    if (code == 0 || code % EFI_PAGE_SIZE != 0 || code > sizes.in_memory)
        return Problem::bad_code_size;
    return CompressedKernel{TRY(gzip(image, sizes.in_memory - image.size())), low_32_bits(code)};
}

} // namespace vestrel::pack
