// The order of a boot.
#include "efi/zimg-loader/entry.h"

#include "efi/zimg-loader/cmdline.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/event_log.h"
#include "efi/zimg-loader/exit_boot.h"
#include "efi/zimg-loader/firmware_checks.h"
#include "efi/zimg-loader/graphics.h"
#include "efi/zimg-loader/inflate.h"
#include "efi/zimg-loader/initrd.h"
#include "efi/zimg-loader/kernel_image.h"
#include "efi/zimg-loader/link_seam.h"
#include "efi/zimg-loader/options.h"
#include "efi/zimg-loader/random.h"

namespace vestrel::zimg {
namespace {

/// The initrd has to lie within the kernel's reach, counted from the gigabyte that holds the kernel.
EFI_PHYSICAL_ADDRESS initrd_limit(EFI_PHYSICAL_ADDRESS kernel_base)
{
    constexpr u64 reach = u64{1} << 47;
    return align_down(kernel_base, GiB) + reach;
}

void check_runtime_properties()
{
    const auto* properties = find_config_table<EFI_RT_PROPERTIES_TABLE>(EFI_RT_PROPERTIES_TABLE_GUID);
    if (properties && !(properties->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP))
        options.novamap = true;
}

Result<> install_memreserve_table()
{
    auto head = TRY(or_report(allocate_pool<MemReserveHead>(EfiLoaderData),
                              LEVEL_ERROR "ERROR: Failed to allocate memreserve entry!\n"));
    *head = {};
    return or_report(hand_over_table(LINUX_EFI_MEMRESERVE_TABLE_GUID, std::move(head)),
                     LEVEL_ERROR "ERROR: Failed to install memreserve config table!\n");
}

/// Every step but the last is optional: it reports its own failure, and the kernel goes without.
EFI_STATUS boot_kernel_common(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                              EFI_PHYSICAL_ADDRESS kernel_base, std::string_view cmdline)
{
    decide_set_virtual_address_map();

    InstalledScreenInfo screen = setup_screen_info_table();
    if (screen && !configure_graphics_output(screen.get()))
        screen.reset();

    retrieve_tpm_event_log();
    // Held to the end, so that a return without the kernel takes the initrd along.
    const auto initrd = load_initrd(image, {.hard = initrd_limit(kernel_base)});
    std::ignore = install_random_seed_table();
    check_runtime_properties();
    std::ignore = install_memreserve_table();
    return build_fdt_and_exit_boot_services(image_handle, image, kernel_base, cmdline);
}

} // namespace

EFI_STATUS zimg_efi_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table)
{
    firmware = {.system_table = system_table};
    options = {};

    const auto* image =
        TRY(or_report(boot_services().handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(image_handle),
                      LEVEL_ERROR "ERROR: Failed to locate parent's loaded image protocol\n"));
    const Pool<char> cmdline = TRY(get_and_parse_cmdline(*image));

    stub_printk(LEVEL_INFO "Decompressing Linux Kernel...\n");
    const Payload payload = embedded_payload();
    Inflater inflater;
    const u64 size = TRY(gzip_payload_init(inflater, payload.gzip_member));
    KernelImage kernel{TRY(place_kernel(size)), payload.code_size};
    TRY(gzip_payload_inflate(inflater, kernel.bytes()));
    kernel.sync_and_protect_image();

    return boot_kernel_common(image_handle, *image, kernel.base(), cmdline.get());
}

} // namespace vestrel::zimg
