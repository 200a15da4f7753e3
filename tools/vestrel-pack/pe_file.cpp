// A file is laid out anew when sections are added, because the section table may outgrow the headers.
#include "tools/vestrel-pack/pe_file.h"

#include <algorithm>

#include "base/math.h"

namespace vestrel::pack {
namespace {

using namespace efi;

/// The part of the optional header that every PE32 and PE32+ file has.
constexpr size_t least_optional_header_size = offsetof(PeOptionalHeader, pe32.DataDirectory);

/// How much of a PeHeader is really the file's; with few data directories the section table overlaps it.
size_t stored_size(const PeHeader& pe)
{
    return std::min<u64>(pe.section_table_offset(), sizeof(pe));
}

/// Gives each addition its place in memory.
Result<> add_section_headers(PeHeaders& headers, std::span<const NewSection> additions)
{
    PeOptionalHeader& optional = headers.pe.OptionalHeader;
    for (const NewSection& addition : additions) {
        const u64 size = addition.contents.size();
        const u64 image_size = align_up<u64>(optional.SizeOfImage + size, optional.SectionAlignment);
        if (image_size > UINT32_MAX)
            return Problem::too_large;

        PeSectionHeader section{.VirtualSize = low_32_bits(size),
                                .VirtualAddress = optional.SizeOfImage,
                                .SizeOfRawData = align_up(low_32_bits(size), optional.FileAlignment),
                                .Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ};
        addition.name.copy(section.Name, sizeof(section.Name));
        headers.sections.push_back(section);
        optional.SizeOfImage = image_size;
        optional.SizeOfInitializedData += section.SizeOfRawData;
    }
    return {};
}

Result<> make_room_for_section_table(PeHeaders& headers)
{
    PeOptionalHeader& optional = headers.pe.OptionalHeader;
    const u64 size =
        std::max<u64>(optional.SizeOfHeaders, align_up<u64>(headers.end(), optional.FileAlignment));
    if (size > headers.sections.front().VirtualAddress)
        return Problem::too_many_sections;
    optional.SizeOfHeaders = size;
    headers.pe.FileHeader.NumberOfSections = headers.sections.size();
    return {};
}

} // namespace

Result<PeHeaders> PeHeaders::read(Bytes file)
{
    if (read_at<u16>(file) != IMAGE_DOS_SIGNATURE)
        return Problem::not_pe;
    const auto dos = read_at<DosHeader>(file);
    const auto pe = dos ? read_at<PeHeader>(file, dos->e_lfanew) : std::nullopt;
    if (!pe)
        return Problem::truncated;

    const u16 magic = pe->OptionalHeader.Magic;
    if (pe->Signature != IMAGE_NT_SIGNATURE || pe->FileHeader.NumberOfSections == 0 ||
        pe->FileHeader.SizeOfOptionalHeader < least_optional_header_size ||
        (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC))
        return Problem::not_pe;

    PeHeaders headers{.offset = dos->e_lfanew, .pe = *pe};
    while (headers.sections.size() < pe->FileHeader.NumberOfSections) {
        const auto section = read_at<PeSectionHeader>(file, headers.end());
        if (!section || !slice(file, section->PointerToRawData, section->SizeOfRawData))
            return Problem::truncated;
        headers.sections.push_back(*section);
    }
    return headers;
}

u64 PeHeaders::end() const
{
    return offset + pe.section_table_offset() + sections.size() * sizeof(PeSectionHeader);
}

void PeHeaders::write(MutableBytes file) const
{
    std::ranges::copy(bytes_of(pe).first(stored_size(pe)), file.subspan(offset).begin());
    std::ranges::copy(bytes_in(sections), file.subspan(offset + pe.section_table_offset()).begin());
}

Result<FileContents> append_sections(Bytes base, std::span<const NewSection> additions)
{
    PeHeaders headers = TRY(PeHeaders::read(base));
    FileContents file(base.begin(), base.begin() + headers.end());

    std::vector<Bytes> contents;
    for (const PeSectionHeader& section : headers.sections)
        contents.push_back(base.subspan(section.PointerToRawData, section.SizeOfRawData));
    for (const NewSection& addition : additions)
        contents.push_back(addition.contents);
    TRY(add_section_headers(headers, additions));
    TRY(make_room_for_section_table(headers));

    // The data follows without gaps, as a signature's digest expects.
    file.resize(headers.pe.OptionalHeader.SizeOfHeaders);
    for (size_t index = 0; index < contents.size(); ++index) {
        PeSectionHeader& section = headers.sections[index];
        section.PointerToRawData = file.size();
        file.insert(file.end(), contents[index].begin(), contents[index].end());
        file.resize(section.PointerToRawData + section.SizeOfRawData);
    }
    headers.write(file);
    return file;
}

} // namespace vestrel::pack
