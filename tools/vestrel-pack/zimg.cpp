// The payload lies between the loader's code and its data, so making room for it is the last step of
// linking. The gap is whole pages, which leaves just two things to mend: the ADRP instructions through
// which the code finds its data, and the loader's own table of relocations. Every file offset in the
// loader equals its RVA.
#include "tools/vestrel-pack/zimg.h"

#include <algorithm>

#include "base/registers.h"
#include "efi/include/memory.h"

namespace vestrel::pack {
namespace {

using namespace efi;

struct ZimgHeader {
    char dos_magic[4];
    char image_type[4];
    u32 payload_offset;
    u32 payload_size;
    u32 reserved[2];
    char compression[32];
    u32 magic;
    u32 pe_header_offset;
};
static_assert(sizeof(ZimgHeader) == 64 && offsetof(ZimgHeader, compression) == 0x18);

/// Opens the loader's .text. In the file each field counts from the record's own start.
struct LoaderLayout {
    u64 gap;
    u64 payload_record;
    u64 relocations_start;
    u64 relocations_end;
};
static_assert(sizeof(LoaderLayout) == 32);

struct PayloadRecord {
    u32 distance_back;
    u32 size;
    u32 kernel_code_size;
};
static_assert(sizeof(PayloadRecord) == 12);

struct Relocation {
    u64 place;
    u64 type;
    u64 target;
};
static_assert(sizeof(Relocation) == 24);

struct Gap {
    u64 start;
    u64 size;

    u64 moved(u64 rva) const { return rva >= start ? rva + size : rva; }
};

namespace adrp {
constexpr u32 mask = 0x9f00'0000, opcode = 0x9000'0000;
constexpr Field pages_low{30, 29}, pages_high{23, 5}, sign{23};
} // namespace adrp

/// `rva` is where the instruction is. One that counts backwards cannot reach over the gap.
u32 mend_instruction(u32 instruction, u64 rva, Gap gap)
{
    if ((instruction & adrp::mask) != adrp::opcode || adrp::sign.from(instruction))
        return instruction;
    const u64 own_page = align_down(rva, EFI_PAGE_SIZE);
    const u64 old_pages = adrp::pages_high.from(instruction) << 2 | adrp::pages_low.from(instruction);
    const u64 pages = (gap.moved(own_page + old_pages * EFI_PAGE_SIZE) - own_page) / EFI_PAGE_SIZE;
    const Bits distance = adrp::pages_low(pages) | adrp::pages_high(pages >> 2);
    return (instruction & ~distance.mask) | distance.value;
}

template <class Record>
void edit_at(MutableBytes file, u64 offset, auto change)
{
    Record record = read_at<Record>(file, offset).value();
    change(record);
    write_at(file, offset, record);
}

LoaderLayout read_layout(Bytes loader, u64 text_rva)
{
    const auto stored = read_at<LoaderLayout>(loader, text_rva).value();
    return {text_rva + stored.gap, text_rva + stored.payload_record, text_rva + stored.relocations_start,
            text_rva + stored.relocations_end};
}

void mend_references(MutableBytes file, u64 code_start, const LoaderLayout& layout, Gap gap)
{
    for (u64 rva = code_start; rva < gap.start; rva += sizeof(u32))
        edit_at<u32>(file, rva,
                     [&](u32& instruction) { instruction = mend_instruction(instruction, rva, gap); });

    for (u64 rva = layout.relocations_start; rva < layout.relocations_end; rva += sizeof(Relocation)) {
        edit_at<Relocation>(file, rva, [&](Relocation& relocation) {
            relocation.place = gap.moved(relocation.place);
            relocation.target = gap.moved(relocation.target);
        });
    }
}

void widen_text(PeHeaders& headers, u32 extra)
{
    PeSectionHeader& text = headers.sections.front();
    PeSectionHeader& data = headers.sections.back();
    text.VirtualSize += extra;
    text.SizeOfRawData += extra;
    data.VirtualAddress += extra;
    data.PointerToRawData += extra;
    headers.pe.OptionalHeader.SizeOfCode += extra;
    headers.pe.OptionalHeader.SizeOfImage += extra;
}

} // namespace

Result<FileContents> build_zimg(Bytes bare_loader, const CompressedKernel& kernel)
{
    PeHeaders headers = TRY(PeHeaders::read(bare_loader));
    const LoaderLayout layout = read_layout(bare_loader, headers.sections.front().VirtualAddress);
    const u64 payload_size = kernel.gzip_member.size();
    const Gap gap{layout.gap, align_up(payload_size, EFI_PAGE_SIZE)};
    if (gap.moved(headers.pe.OptionalHeader.SizeOfImage) > UINT32_MAX)
        return Problem::too_large;

    FileContents file(bare_loader.begin(), bare_loader.end());
    mend_references(file, headers.pe.OptionalHeader.AddressOfEntryPoint, layout, gap);
    widen_text(headers, gap.size);
    headers.write(file);
    write_at(file, layout.payload_record,
             PayloadRecord{.distance_back = low_32_bits(gap.moved(layout.payload_record) - gap.start),
                           .size = low_32_bits(payload_size),
                           .kernel_code_size = kernel.code_size});
    edit_at<ZimgHeader>(file, 0, [&](ZimgHeader& header) {
        header.payload_offset = gap.start;
        header.payload_size = payload_size;
    });

    const auto room = file.insert(file.begin() + gap.start, gap.size, 0);
    std::ranges::copy(kernel.gzip_member, room);
    return file;
}

} // namespace vestrel::pack
