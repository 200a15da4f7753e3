// The kernel image's code ranges, each made read-only and executable, and each made writable again.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/doors/growth.h"
#include "src/boot/kernel-image.h"
#include "tests/firmware/platform.h"
#include "tests/src/boot/pe_file.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::stub {
namespace {

using fake::Blob;

/// `count` code sections over one page, which is as many as a section table can number. A table that long
/// does not fit the headers of an ordinary test image, so the file is laid out here.
Blob kernel_with_code_sections(size_t count)
{
    test::PeFile file = test::kernel_file();
    file.header.FileHeader.NumberOfSections = static_cast<u16>(count);
    file.header.OptionalHeader.DllCharacteristics = IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    file.header.OptionalHeader.SizeOfImage = 2 * EFI_PAGE_SIZE;

    const size_t table = test::PeFile::header_offset + file.header.section_table_offset();
    const u32 code = align_up(table + count * sizeof(PeSectionHeader), EFI_PAGE_SIZE);
    Blob bytes(code + EFI_PAGE_SIZE, 0xc0);
    write_at(bytes, 0, DosHeader{.e_magic = IMAGE_DOS_SIGNATURE, .e_lfanew = test::PeFile::header_offset});
    write_at(bytes, test::PeFile::header_offset, file.header);
    for (size_t i = 0; i < count; ++i) {
        const PeSectionHeader section{.Name = ".text",
                                      .VirtualSize = EFI_PAGE_SIZE,
                                      .VirtualAddress = test::PeFile::first_address,
                                      .SizeOfRawData = EFI_PAGE_SIZE,
                                      .PointerToRawData = code,
                                      .Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE};
        write_at(bytes, table + i * sizeof(section), section);
    }
    return bytes;
}

struct Machine {
    fake::Firmware firmware;
    Blob kernel;
};

const bool added =
    bench::add_door({.name = "kernel protection list",
                     .shape = "code sections, all over one page",
                     .unit = "sects",
                     .small = 16383,
                     .large = 65532,
                     .prepare = [](size_t n) {
                         auto machine = std::make_shared<Machine>();
                         test::load_stub(machine->firmware);
                         machine->firmware.add<fake::MemoryAttributes>();
                         machine->kernel = kernel_with_code_sections(n);
                         return [machine] {
                             const auto info = pe_kernel_info(machine->kernel);
                             {
                                 LoadedKernel kernel;
                                 if (!info || !kernel.load(machine->kernel, *info))
                                     std::abort();
                             }
                             // Each range is made read-only, and made executable-never again.
                             const size_t count = info->header.FileHeader.NumberOfSections;
                             if (machine->firmware.calls.count("SetMemoryAttributes") != 2 * count) {
                                 std::fputs("kernel protection list: not every range\n", stderr);
                                 std::abort();
                             }
                         };
                     }});

} // namespace
} // namespace vestrel::stub
