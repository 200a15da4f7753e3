// The two roads into the kernel image. The stub's signature already covers it, so the stub loads it itself;
// but under Secure Boot shim insists on seeing every image, and then it goes through the firmware.
#include "src/boot/linux.h"

#include <optional>

#include "base/scope_guard.h"
#include "efi/include/loaded_image.h"
#include "src/boot/branch.h"
#include "src/boot/efi-log.h"
#include "src/boot/initrd.h"
#include "src/boot/kernel-image.h"
#include "src/boot/loaded-image.h"
#include "src/boot/secure-boot.h"

namespace vestrel::stub {
namespace {

/// Names the kernel image by where it lies in memory.
struct [[gnu::packed]] KernelDevicePath {
    MEMMAP_DEVICE_PATH memory;
    EFI_DEVICE_PATH end;
};
static_assert(sizeof(KernelDevicePath) == 28);

struct PayloadCheck {
    Bytes kernel;
    const EFI_DEVICE_PATH* device_path;
};

struct Boot {
    EFI_HANDLE parent_image;
    const char16_t* command_line;
    PayloadCheck payload;
    KernelInfo info;
    Bytes initrd;
};

Pool<KernelDevicePath> make_kernel_device_path(Bytes kernel)
{
    return make_pool(KernelDevicePath{
        .memory = {.Header = {HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, sizeof(MEMMAP_DEVICE_PATH)},
                   .MemoryType = EfiLoaderData,
                   .StartingAddress = address_of(kernel.data()),
                   .EndingAddress = address_of(kernel.data()) + kernel.size() - 1},
        .end = device_path_end_node,
    });
}

/// Goes by identity, so that nothing which merely looks like the kernel image slips through.
bool validate_payload(const void* context, const EFI_DEVICE_PATH* device_path, Bytes file)
{
    ENSURE(context);
    const auto& check = *static_cast<const PayloadCheck*>(context);
    if (device_path != check.device_path)
        return false;
    return !file.data() || (file.data() == check.kernel.data() && file.size() == check.kernel.size());
}

void set_load_options(EFI_LOADED_IMAGE_PROTOCOL& image, const char16_t* command_line)
{
    const Bytes options = command_line ? bytes_with_nul(command_line) : Bytes{};
    image.LoadOptions = options.data();
    image.LoadOptionsSize = options.size();
}

Result<InitrdRegistration> offer_initrd(Bytes initrd)
{
    if (initrd.empty())
        return InitrdRegistration{};
    auto registration = initrd_register(initrd);
    if (!registration)
        log_error(registration.error(), "Error registering initrd: %m");
    return registration;
}

Result<LoadedImage> load_vouched_for(const Boot& boot)
{
    // Shim's own image loader knows that a section of a verified image needs no second signature.
    std::optional<SecurityOverride> vouch;
    if (!shim_image_loader_present())
        vouch.emplace(validate_payload, &boot.payload);
    return load_image(boot.parent_image, boot.payload.device_path, boot.payload.kernel);
}

EFI_STATUS load_via_boot_services(const Boot& boot)
{
    const auto handle = load_vouched_for(boot);
    if (!handle)
        return log_error(EFI_LOAD_ERROR, "Error loading inner kernel with shim: %m");
    auto* image = BS->handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(handle->get()).value_or(nullptr);
    if (!image)
        return log_error(EFI_LOAD_ERROR, "Error getting kernel image from protocol from shim: %m");
    if (boot.command_line)
        set_load_options(*image, boot.command_line);
    const InitrdRegistration registration = TRY(offer_initrd(boot.initrd));

    log_pause();
    EFI_STATUS status = BS->StartImage(handle->get(), nullptr, nullptr);
    if (status == EFI_UNSUPPORTED && boot.info.compat_entry != 0) {
        // The firmware unloads an application that ran and returned, whatever it returned.
        if (const auto unstarted = BS->handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(handle->get()))
            status = call_image_entry(address_of((*unstarted)->ImageBase) + boot.info.compat_entry,
                                      handle->get(), ST);
    }
    return log_error(status, "Error starting kernel image with shim: %m");
}

EFI_STATUS load_on_our_own(const Boot& boot, EFI_LOADED_IMAGE_PROTOCOL& parent)
{
    LoadedKernel kernel;
    TRY(kernel.load(boot.payload.kernel, boot.info));

    // The kernel image runs under the stub's handle, so that has to describe it meanwhile.
    const ScopeGuard restore{[&parent, saved = parent] { parent = saved; }};
    parent.FilePath = boot.payload.device_path;
    parent.ImageBase = pointer_to(kernel.address());
    parent.ImageSize = boot.info.header.OptionalHeader.SizeOfImage;
    // Also without a command line: the stub's own options were refused, or at least never measured.
    set_load_options(parent, boot.command_line);
    const InitrdRegistration registration = TRY(offer_initrd(boot.initrd));

    log_pause();
    const u32 entry = boot.info.entry != 0 ? boot.info.entry : boot.info.compat_entry;
    const EFI_STATUS status = call_image_entry(kernel.address() + entry, boot.parent_image, ST);
    return log_error(status, "Error starting kernel image: %m");
}

bool shim_is_in_charge()
{
    return secure_boot_is_on() &&
           (shim_image_loader_present() || (shim_lock_present() && security_override_available()));
}

} // namespace

EFI_STATUS linux_exec(EFI_HANDLE parent_image, const char16_t* command_line, Bytes kernel, Bytes initrd)
{
    ENSURE(parent_image);
    ENSURE_AS(!kernel.empty(), "iovec_is_set(kernel)");

    const auto info = pe_kernel_info(kernel);
    if (!info)
        return log_error(info.error(), "Bad kernel image: %m");
    const auto parent = BS->handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(parent_image);
    if (!parent)
        return log_error(parent.error(), "Cannot get parent loaded image: %m");

    const auto path = make_kernel_device_path(kernel);
    const Boot boot{
        .parent_image = parent_image,
        .command_line = command_line,
        .payload = {.kernel = kernel, .device_path = &path->memory.Header},
        .info = *info,
        .initrd = initrd,
    };
    return shim_is_in_charge() ? load_via_boot_services(boot) : load_on_our_own(boot, **parent);
}

} // namespace vestrel::stub
