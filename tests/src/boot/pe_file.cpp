// Lays test PE files out.
#include "tests/src/boot/pe_file.h"

#include <algorithm>

#include "base/math.h"

namespace vestrel::test {

using namespace efi;
using fake::Blob;

namespace {

constexpr u32 headers_size = 0x800;
constexpr u32 page_size = 0x1000;

} // namespace

PeFile::PeFile()
{
    header.Signature = IMAGE_NT_SIGNATURE;
    header.FileHeader = {.Machine = IMAGE_FILE_MACHINE_ARM64,
                         .SizeOfOptionalHeader = sizeof(PeOptionalHeader)};
    header.OptionalHeader = {
        .Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC,
        .SectionAlignment = page_size,
        .MajorImageVersion = 1,
        .SizeOfImage = first_address,
        .SizeOfHeaders = headers_size,
        .Subsystem = IMAGE_SUBSYSTEM_EFI_APPLICATION,
        .pe32_plus = {.NumberOfRvaAndSizes = 16},
    };
}

PeFile& PeFile::add(std::string_view name, Bytes contents)
{
    const u32 size = contents.size();
    PeSectionHeader section{
        .VirtualSize = size,
        .VirtualAddress = header.OptionalHeader.SizeOfImage,
        .SizeOfRawData = size,
        .PointerToRawData = static_cast<u32>(headers_size + contents_.size()),
    };
    name.copy(section.Name, sizeof section.Name);
    sections.push_back(section);
    fake::append(contents_, contents);
    header.FileHeader.NumberOfSections++;
    header.OptionalHeader.SizeOfImage += align_up(size, page_size);
    return *this;
}

Blob PeFile::bytes() const
{
    Blob file(headers_size);
    write_at(file, 0, DosHeader{.e_magic = IMAGE_DOS_SIGNATURE, .e_lfanew = header_offset});
    write_at(file, header_offset, header);
    for (size_t i = 0; i < sections.size(); ++i)
        write_at(file, header_offset + header.section_table_offset() + i * sizeof(PeSectionHeader),
                 sections[i]);
    fake::append(file, contents_);
    return file;
}

PeFile kernel_file()
{
    PeFile kernel;
    kernel.add(".text", Blob(page_size, 0xc0)).add(".data", Blob(0x200, 0xda));
    kernel.sections[0].Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE;
    kernel.sections[1].VirtualSize = 0x400;
    kernel.header.OptionalHeader.AddressOfEntryPoint = kernel_entry;
    return kernel;
}

PeFile unified_file(const PeFile& kernel)
{
    return PeFile{}.add(".text", "the stub").add(".linux", kernel.bytes());
}

} // namespace vestrel::test
