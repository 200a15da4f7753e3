// Times the work that no boot chain can avoid, and then starts the chain with the clock running. The probe
// reads the same counter at the kernel's entry.
#include <zlib.h>

#include "tests/qemu/probe/power.h"
#include "tests/qemu/probe/serial.h"
#include "tests/qemu/support/application.h"

namespace vestrel::efi {
namespace {

u64 read_counter()
{
    u64 ticks;
    asm volatile("isb; mrs %0, cntvct_el0" : "=r"(ticks) : : "memory");
    return ticks;
}

void* allocate_for_zlib(void* application, unsigned count, unsigned size)
{
    return static_cast<Application*>(application)->allocate(size_t{count} * size).value_or({}).data();
}

/// \payload is the loader's gzip member.
Result<u64> time_inflation(Application& self)
{
    constexpr size_t gzip_header_size = 10;
    const Bytes member = TRY(self.read_file(u"\\payload"));
    const MutableBytes image = TRY(self.allocate(*read_at<u32>(member.last(sizeof(u32)))));
    z_stream stream{.next_in = member.data() + gzip_header_size,
                    .avail_in = low_32_bits(member.size() - gzip_header_size),
                    .next_out = image.data(),
                    .avail_out = low_32_bits(image.size()),
                    .zalloc = allocate_for_zlib,
                    .zfree = [](void*, void*) {},
                    .opaque = &self};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return EFI_LOAD_ERROR;

    const u64 start = read_counter();
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
        return EFI_LOAD_ERROR;
    return read_counter() - start;
}

/// \copies holds the number of bytes, as a u64.
Result<u64> time_copies(Application& self, EFI_BOOT_SERVICES& boot)
{
    const u64 size = read_at<u64>(TRY(self.read_file(u"\\copies"))).value_or(0);
    const MutableBytes both = TRY(self.allocate(2 * size));
    const u64 start = read_counter();
    boot.CopyMem(both.data(), both.data() + size, size);
    return read_counter() - start;
}

Result<u64> count_free_pages(Application& self, EFI_BOOT_SERVICES& boot)
{
    const MutableBytes map = TRY(self.allocate(64 * KiB));
    size_t size = map.size(), key = 0, stride = 0;
    u32 version = 0;
    TRY(boot.GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &stride,
                          &version));

    u64 pages = 0;
    for (size_t offset = 0; offset < size; offset += stride) {
        if (const auto region = read_at<EFI_MEMORY_DESCRIPTOR>(map, offset);
            region->Type == EfiConventionalMemory)
            pages += region->NumberOfPages;
    }
    return pages;
}

EFI_STATUS measure(Application self, EFI_BOOT_SERVICES& boot)
{
    const u64 inflation = TRY(time_inflation(self));
    const u64 copies = TRY(time_copies(self, boot));
    const u64 free_pages = TRY(count_free_pages(self, boot));
    probe::Line{"floor"}
        .number("inflation", inflation)
        .number("copies", copies)
        .number("free_pages", free_pages);

    const EFI_HANDLE chain = TRY(self.load_image(u"\\EFI\\Linux\\vestrel.efi"));
    probe::Line{"start"}.number("counter", read_counter());
    return boot.StartImage(chain, nullptr, nullptr);
}

} // namespace

extern "C" [[noreturn]] void meter_entry(EFI_HANDLE handle, EFI_SYSTEM_TABLE* system)
{
    const EFI_STATUS status = measure(Application{handle, *system}, *system->BootServices);
    probe::Line{"returned"}.hex("status", std::to_underlying(status));
    probe::power_off();
}

} // namespace vestrel::efi
