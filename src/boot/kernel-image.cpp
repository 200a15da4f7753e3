// Checks the kernel image's headers, and copies its sections to where they run.
#include "src/boot/kernel-image.h"

#include <algorithm>
#include <bit>

#include "efi/runtime/cache.h"
#include "src/boot/efi-log.h"
#include "src/boot/sections.h"

namespace vestrel::stub {
namespace {

/// One item of the list in a ".compat" section.
struct CompatEntry {
    static constexpr u8 end_of_list = 0;
    static constexpr u8 entry_point = 1;

    u8 type;
    u8 size;
    u16 machine;
    u32 entry;
};
static_assert(sizeof(CompatEntry) == 8);

/// 0 if the image has none for this machine.
u32 find_compat_entry(Bytes kernel)
{
    const auto image = pe_section_table_from_base(kernel, PeMachines::native_or_compatible);
    if (!image)
        return 0;

    Bytes list = pe_locate_section(*image, ".compat");
    while (const auto item = read_at<CompatEntry>(list)) {
        if (item->type == CompatEntry::end_of_list || item->size == 0 || item->size > list.size())
            break;
        if (item->type == CompatEntry::entry_point && item->size >= sizeof(CompatEntry) &&
            item->machine == IMAGE_FILE_MACHINE_ARM64)
            return item->entry;
        list = list.subspan(item->size);
    }
    return 0;
}

Result<> pe_kernel_check_no_relocation(const PeOptionalHeader& header)
{
    const auto& directories = header.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC ? header.pe32.DataDirectory
                                                                            : header.pe32_plus.DataDirectory;
    if (directories[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size != 0)
        return log_error(EFI_LOAD_ERROR,
                         "Inner kernel image contains base relocations, which we do not support.");
    return {};
}

/// The protocol with which to keep code and writable memory apart, if image and firmware both go along.
EFI_MEMORY_ATTRIBUTE_PROTOCOL* pe_kernel_check_nx_compat(const PeOptionalHeader& header)
{
    if (!(header.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT))
        return nullptr;
    const auto protocol = BS->locate_protocol<EFI_MEMORY_ATTRIBUTE_PROTOCOL>();
    if (!protocol)
        log_debug("No EFI_MEMORY_ATTRIBUTE_PROTOCOL found, skipping NX_COMPAT support.");
    return protocol.value_or(nullptr);
}

/// What keeps a section from being loaded, or null.
const char* section_fault(const PeSectionHeader& section, size_t file_size, size_t image_size)
{
    const u64 raw_end = u64{section.VirtualAddress} + section.SizeOfRawData;
    const u64 virtual_end = u64{section.VirtualAddress} + section.VirtualSize;
    const u64 file_end =
        section.SizeOfRawData > 0 ? u64{section.PointerToRawData} + section.SizeOfRawData : 0;

    if (section.PointerToRelocations != 0)
        return "Inner kernel image contains sections with relocations, which we do not support.";
    if (raw_end > UINT32_MAX)
        return "Invalid PE section, SizeOfRawData + VirtualAddress, overflows";
    if (raw_end > image_size)
        return "Section would write outside of memory";
    if (section.SizeOfRawData > section.VirtualSize)
        return "Invalid PE section, raw data size is greater than virtual size";
    if (virtual_end > UINT32_MAX)
        return "Invalid PE section, VirtualSize + VirtualAddress overflows";
    if (virtual_end > image_size)
        return "Section virtual size would write outside of memory";
    if (file_end > UINT32_MAX)
        return "Invalid PE section, PointerToRawData + SizeOfRawData overflows";
    if (file_end > file_size)
        return "Invalid PE section, raw data extends outside of file";
    return nullptr;
}

Result<> load_section(const PeSectionHeader& section, Bytes kernel, MutableBytes image)
{
    if (const char* fault = section_fault(section, kernel.size(), image.size()))
        return log_error(EFI_LOAD_ERROR, "%s", fault);

    MutableBytes rest = image.subspan(section.VirtualAddress, section.VirtualSize);
    if (section.SizeOfRawData > 0)
        rest = copy_bytes(rest, kernel.subspan(section.PointerToRawData, section.SizeOfRawData));
    wipe(rest);
    return {};
}

bool holds_code(const PeSectionHeader& section)
{
    return section.SizeOfRawData > 0 &&
           (section.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE));
}

} // namespace

Result<KernelInfo> pe_kernel_info(Bytes kernel)
{
    KernelInfo info{.header = TRY(pe_read_header(kernel, PeMachines::native_or_compatible))};
    const PeOptionalHeader& header = info.header.OptionalHeader;

    info.alignment = header.SectionAlignment;
    if (!std::has_single_bit(info.alignment)) {
        log_warning("PE SectionAlignment %u is not a power of 2, falling back to page alignment.",
                    info.alignment);
        info.alignment = EFI_PAGE_SIZE;
    }

    // Such a kernel does not look for its initrd through LoadFile2.
    if (header.MajorImageVersion == 0)
        return EFI_UNSUPPORTED;

    if (info.header.FileHeader.Machine == IMAGE_FILE_MACHINE_ARM64) {
        info.entry = header.AddressOfEntryPoint;
    } else {
        info.compat_entry = find_compat_entry(kernel);
        if (info.compat_entry == 0)
            return EFI_UNSUPPORTED;
    }
    if (std::max(info.entry, info.compat_entry) >= header.SizeOfImage)
        return EFI_LOAD_ERROR;
    return info;
}

Result<> LoadedKernel::load(Bytes kernel, const KernelInfo& info)
{
    // The headers are not copied, so at offset 0 there would be nothing to run.
    if (info.entry == 0 && info.compat_entry == 0)
        return log_error(EFI_LOAD_ERROR, "Bad kernel image: %m");

    const PeOptionalHeader& header = info.header.OptionalHeader;
    TRY(pe_kernel_check_no_relocation(header));
    attributes_ = pe_kernel_check_nx_compat(header);
    const auto sections = pe_section_table_from_base(kernel, PeMachines::native_or_compatible);
    if (!sections)
        return log_error(EFI_LOAD_ERROR, "Cannot read sections: %m");

    auto pages = Pages::try_allocate_aligned(EfiLoaderCode, header.SizeOfImage, info.alignment);
    if (!pages)
        return log_error(EFI_OUT_OF_RESOURCES, "Bad kernel image: %m");
    pages_ = *std::move(pages);

    for (const PeSectionHeader& section : sections->table)
        TRY(load_section(section, kernel, pages_.bytes().first(header.SizeOfImage)));
    sync_instruction_cache(pages_.address(), pages_.bytes().size());

    // Only now that all is written: sections can overlap.
    for (const PeSectionHeader& section : sections->table) {
        if (attributes_ && holds_code(section))
            TRY(protect(section));
    }
    return {};
}

LoadedKernel::~LoadedKernel()
{
    for (const CodeRange& range : code_ranges_) {
        // Whoever got read-only pages from the firmware next would crash on them.
        if (!unprotect(range) && range.read_only)
            pages_.release();
    }
}

Result<> LoadedKernel::protect(const PeSectionHeader& section)
{
    const EFI_PHYSICAL_ADDRESS start = address() + section.VirtualAddress;
    EFI_STATUS status =
        attributes_->SetMemoryAttributes(attributes_, start, section.VirtualSize, EFI_MEMORY_RO);
    code_ranges_.push_back(
        {.address = start, .length = section.VirtualSize, .read_only = status == EFI_SUCCESS});
    if (status != EFI_SUCCESS)
        return log_error(status, "Cannot make kernel image read-only: %m");

    status = attributes_->ClearMemoryAttributes(attributes_, start, section.VirtualSize, EFI_MEMORY_XP);
    if (status != EFI_SUCCESS)
        return log_error(status, "Cannot make kernel image executable: %m");
    return {};
}

bool LoadedKernel::unprotect(const CodeRange& range)
{
    EFI_STATUS status =
        attributes_->SetMemoryAttributes(attributes_, range.address, range.length, EFI_MEMORY_XP);
    if (status != EFI_SUCCESS) {
        log_error(status, "Cannot make kernel image non-executable: %m");
        return false;
    }

    status = attributes_->ClearMemoryAttributes(attributes_, range.address, range.length, EFI_MEMORY_RO);
    if (status != EFI_SUCCESS)
        log_error(status, "Cannot make kernel image writable: %m");
    return status == EFI_SUCCESS;
}

} // namespace vestrel::stub
