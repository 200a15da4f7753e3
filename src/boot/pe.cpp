// Checks PE headers, trusting none of their offsets.
#include "src/boot/pe.h"

#include <algorithm>

namespace vestrel::stub {
namespace {

// Follows a PE image from header to header, checking each before using what it says: the DOS
// header gives the offset of the PE header, and verify_pe then judges signature, machine and
// optional header. pe_section_table_from_base builds on pe_read_header and returns views into the
// caller's bytes, so the image must outlive them.
template <class Tail>
bool has_relocation_directory(const PeHeader& pe, const Tail& tail)
{
    constexpr size_t needed = offsetof(PeOptionalHeader, pe32) + offsetof(Tail, DataDirectory) +
                              (IMAGE_DIRECTORY_ENTRY_BASERELOC + 1) * sizeof(PeDataDirectory);
    return pe.FileHeader.SizeOfOptionalHeader >= needed &&
           tail.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_BASERELOC;
}

} // namespace

bool verify_pe(const PeHeader& pe, PeMachines machines)
{
    const u16 machine = pe.FileHeader.Machine;
    // A missing machine passes only if the caller asked for that; otherwise the image must be for
    // ARM64.
    const bool compatible =
        machines == PeMachines::native_or_compatible && machine == IMAGE_FILE_MACHINE_UNKNOWN;
    if (pe.Signature != IMAGE_NT_SIGNATURE || pe.FileHeader.NumberOfSections == 0)
        return false;
    if (machine != IMAGE_FILE_MACHINE_ARM64 && !compatible)
        return false;

    // The magic tells which layout follows: the data directories lie at different offsets in the
    // two.
    switch (pe.OptionalHeader.Magic) {
    case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
        return has_relocation_directory(pe, pe.OptionalHeader.pe32);
    case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
        return has_relocation_directory(pe, pe.OptionalHeader.pe32_plus);
    default:
        return false;
    }
}

Result<PeHeader> pe_read_header(Bytes image, PeMachines machines)
{
    const auto dos = read_at<DosHeader>(image);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < sizeof(DosHeader))
        return EFI_LOAD_ERROR;
    const auto pe = read_at<PeHeader>(image, dos->e_lfanew);
    if (!pe || !verify_pe(*pe, machines))
        return EFI_LOAD_ERROR;
    return *pe;
}

Result<PeSections> pe_section_table_from_base(Bytes image, PeMachines machines)
{
    const PeHeader pe = TRY(pe_read_header(image, machines));
    const size_t count = pe.FileHeader.NumberOfSections;
    // The DOS header can be read without a check here, because pe_read_header has just succeeded
    // on the same bytes.
    const u64 offset = read_at<DosHeader>(image)->e_lfanew + pe.section_table_offset();
    const auto table = slice(image, offset, count * sizeof(PeSectionHeader));
    if (!table)
        return EFI_LOAD_ERROR;
    // SizeOfImage is only a claim, so the view ends at whichever is smaller, that or the bytes at
    // hand.
    return PeSections{
        .table = {reinterpret_cast<const PeSectionHeader*>(table->data()), count},
        .memory = image.first(std::min<size_t>(image.size(), pe.OptionalHeader.SizeOfImage)),
    };
}

} // namespace vestrel::stub
