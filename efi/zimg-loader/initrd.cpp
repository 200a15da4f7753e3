// Only the absence of the LoadFile2 service leads to the files: an offer that cannot be taken is an error.
#include "efi/zimg-loader/initrd.h"

#include <algorithm>

#include "efi/include/file.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/measure.h"
#include "efi/zimg-loader/options.h"

namespace vestrel::zimg {
namespace {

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
    const EFI_HANDLE handle = TRY(boot_services().locate_device_path<EFI_LOAD_FILE2_PROTOCOL>(path));
    return InitrdService{TRY(boot_services().handle_protocol<EFI_LOAD_FILE2_PROTOCOL>(handle)), path};
}

/// `size` is how much of the pages was filled.
Result<const InitrdTable*> publish(PageRange pages, u64 size)
{
    if (size != 0 && measure_tagged_event(pages.bytes().first(size), MeasuredEvent::initrd))
        stub_printk(LEVEL_INFO "Measured initrd data into PCR 9\n");

    auto table = TRY(allocate_pool<InitrdTable>(EfiLoaderData));
    *table = {.base = pages.address(), .size = size};
    const InitrdTable* installed = table.get();
    TRY(hand_over_table(LINUX_EFI_INITRD_MEDIA_GUID, std::move(table)));
    pages.release();
    return installed;
}

Result<const InitrdTable*> load_from_service(const InitrdService& service, EFI_PHYSICAL_ADDRESS limit)
{
    size_t size = 0;
    if (service.load(size, nullptr) != EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;
    auto pages = TRY(allocate_pages_below(size, limit));
    if (service.load(size, pages.bytes().data()) != EFI_SUCCESS || size > pages.size())
        return EFI_LOAD_ERROR;

    stub_printk(LEVEL_INFO "Loaded initrd from LINUX_EFI_INITRD_MEDIA_GUID device path\n");
    return publish(std::move(pages), size);
}

Result<const InitrdTable*> load_from_files(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits)
{
    auto files = load_files_from_cmdline_option(image, u"initrd=", limits);
    if (files.error() == EFI_UNSUPPORTED || files.error() == EFI_NOT_READY)
        return nullptr;
    auto pages = TRY(std::move(files));

    stub_printk(LEVEL_INFO "Loaded initrd from command line option\n");
    const u64 size = pages.size();
    return publish(std::move(pages), size);
}

Result<const InitrdTable*> load_from_either(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits)
{
    const auto service = locate_service();
    if (service.error() == EFI_NOT_FOUND)
        return load_from_files(image, limits);
    return load_from_service(TRY(service), limits.hard);
}

} // namespace

Result<const InitrdTable*> load_initrd(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits)
{
    if (options.noinitrd)
        return nullptr;
    return or_report(load_from_either(image, limits), LEVEL_ERROR "ERROR: Failed to load initrd: 0x%lx\n");
}

} // namespace vestrel::zimg
