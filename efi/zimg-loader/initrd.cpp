// Only the absence of the LoadFile2 service leads to the files: an offer that cannot be taken is an error.
#include "efi/zimg-loader/initrd.h"

#include <algorithm>

#include "efi/include/file.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/measure.h"
#include "efi/zimg-loader/options.h"

namespace vestrel::zimg {
namespace {

// Finds an initrd, brings it into memory, measures it and shows it to the kernel through a
// configuration table. A firmware service is asked first, and the files named on the command line
// are tried only if that service does not exist. Both routes put the pages into a LoadedInitrd
// before publishing them, so an error after that point wipes and frees them through the
// destructor.
struct InitrdService {
    EFI_LOAD_FILE2_PROTOCOL* protocol;
    const EFI_DEVICE_PATH* remaining_path;

    EFI_STATUS load(size_t& size, void* buffer) const
    {
        return protocol->LoadFile(protocol, remaining_path, false, &size, buffer);
    }
};

Result<InitrdService> locate_service()
{
    const EFI_DEVICE_PATH* path = LINUX_INITRD_MEDIA.path();
    // The lookup moves `path` on to what follows the matched part, and LoadFile expects that
    // remainder. The handle therefore has to be found before `path` is stored below.
    const EFI_HANDLE handle = TRY(boot_services().locate_device_path<EFI_LOAD_FILE2_PROTOCOL>(path));
    return InitrdService{TRY(boot_services().handle_protocol<EFI_LOAD_FILE2_PROTOCOL>(handle)), path};
}

Result<LoadedInitrd> load_from_service(const InitrdService& service, EFI_PHYSICAL_ADDRESS limit)
{
    size_t size = 0;
    // With no buffer, the one useful answer is "too small", which also sets the size. Even success
    // is refused here.
    if (service.load(size, nullptr) != EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;
    LoadedInitrd initrd{TRY(allocate_pages_below(size, limit))};
    // The second call may change the size. A smaller one is accepted and published as it is; one
    // beyond the allocation is an error.
    if (service.load(size, initrd.bytes().data()) != EFI_SUCCESS || size > initrd.bytes().size())
        return EFI_LOAD_ERROR;

    stub_printk(LEVEL_INFO "Loaded initrd from LINUX_EFI_INITRD_MEDIA_GUID device path\n");
    TRY(initrd.publish(size));
    return initrd;
}

Result<LoadedInitrd> load_from_files(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits)
{
    auto files = load_files_from_cmdline_option(image, u"initrd=", limits);
    // These two errors count as having no initrd; every other one is passed on to the caller.
    if (files.error() == EFI_UNSUPPORTED || files.error() == EFI_NOT_READY)
        return LoadedInitrd{};
    LoadedInitrd initrd{TRY(std::move(files))};

    stub_printk(LEVEL_INFO "Loaded initrd from command line option\n");
    TRY(initrd.publish(initrd.bytes().size()));
    return initrd;
}

Result<LoadedInitrd> load_from_either(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits)
{
    const auto service = locate_service();
    if (service.error() == EFI_NOT_FOUND)
        return load_from_files(image, limits);
    return load_from_service(TRY(service), limits.hard);
}

} // namespace

LoadedInitrd::~LoadedInitrd()
{
    const MutableBytes contents = pages_.bytes();
    // Wipes the whole range, not just the published size, and does so before the table or the
    // pages are given up.
    std::ranges::fill(contents, u8{0});
    // The pages are only freed through a pointer the compiler cannot see into; it must not drop the stores.
    asm volatile("" : : "r"(contents.data()) : "memory");
    if (!table_)
        return;
    // A table that still named the pages once they are free would hand them to the next owner.
    if (boot_services().InstallConfigurationTable(&LINUX_EFI_INITRD_MEDIA_GUID, nullptr) != EFI_SUCCESS) {
        // The table still points at the pages, so both are deliberately left allocated, with the
        // contents already zeroed.
        pages_.release();
        return;
    }
    free_pool(table_);
}

Result<> LoadedInitrd::publish(u64 size)
{
    // A failed measurement does not stop the boot; it only leaves out the message.
    if (size != 0 && measure_tagged_event(bytes().first(size), MeasuredEvent::initrd))
        stub_printk(LEVEL_INFO "Measured initrd data into PCR 9\n");

    auto table = TRY(allocate_pool<InitrdTable>(EfiLoaderData));
    *table = {.base = pages_.address(), .size = size};
    InitrdTable* installed = table.get();
    TRY(hand_over_table(LINUX_EFI_INITRD_MEDIA_GUID, std::move(table)));
    // Set only after the handover has succeeded, so that the destructor never withdraws a table
    // that was not installed.
    table_ = installed;
    return {};
}

Result<LoadedInitrd> load_initrd(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits)
{
    if (options.noinitrd)
        return LoadedInitrd{};
    return or_report(load_from_either(image, limits), LEVEL_ERROR "ERROR: Failed to load initrd: 0x%lx\n");
}

} // namespace vestrel::zimg
