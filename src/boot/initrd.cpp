// Both ends of the initrd service.
#include "src/boot/initrd.h"

#include "efi/include/handoff.h"
#include "src/boot/efi-log.h"

namespace vestrel::stub {
namespace {

constexpr unsigned max_evictions = 16;

EFI_STATUS initrd_loadfile2_handler(EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH* path,
                                    BOOLEAN boot_policy, size_t* size, void* buffer)
{
    if (!self || !path || !size)
        return EFI_INVALID_PARAMETER;
    if (boot_policy)
        return EFI_UNSUPPORTED;
    const Bytes initrd = static_cast<InitrdLoader*>(self)->initrd;
    if (initrd.empty())
        return EFI_NOT_FOUND;

    const size_t room = std::exchange(*size, initrd.size());
    if (!buffer || room < initrd.size())
        return EFI_BUFFER_TOO_SMALL;
    copy_bytes({static_cast<u8*>(buffer), room}, initrd);
    return EFI_SUCCESS;
}

EFI_STATUS uninstall(EFI_HANDLE handle, const EFI_GUID& protocol, const void* interface)
{
    return BS->UninstallMultipleProtocolInterfaces(handle, &protocol, interface, nullptr);
}

/// A device path can be on one handle only. The other loader's protocol stays, where nobody will find it.
Result<> evict_previous_registrations()
{
    for (unsigned attempt = 0; attempt < max_evictions; ++attempt) {
        const EFI_DEVICE_PATH* cursor = LINUX_INITRD_MEDIA.path();
        const auto handle = BS->locate_device_path<EFI_LOAD_FILE2_PROTOCOL>(cursor);
        if (handle.error() == EFI_NOT_FOUND)
            return {};
        if (!handle)
            return log_debug(handle.error(), "Failed to locate LINUX_INITRD_MEDIA device: %m");

        const auto path = BS->handle_protocol<EFI_DEVICE_PATH>(*handle);
        if (!path)
            return log_debug(path.error(),
                             "Failed to acquire DevicePath protocol on LINUX_INITRD_MEDIA device: %m");
        if (const EFI_STATUS status = uninstall(*handle, EFI_DEVICE_PATH::guid, *path); status != EFI_SUCCESS)
            return log_debug(status, "Unable to release DevicePath protocol from old handle: %m");
        log_debug("Successfully unregistered previous LINUX_INITRD_MEDIA device.");
    }
    return log_debug(EFI_DEVICE_ERROR,
                     "Unable to free LINUX_INITRD_MEDIA device path after %u attempts, giving up.",
                     max_evictions);
}

Result<Buffer> read_previous_initrd(const InitrdRoom& room)
{
    const EFI_DEVICE_PATH* path = LINUX_INITRD_MEDIA.path();
    const EFI_HANDLE handle = TRY(BS->locate_device_path<EFI_LOAD_FILE2_PROTOCOL>(path));
    auto* loader = TRY(BS->handle_protocol<EFI_LOAD_FILE2_PROTOCOL>(handle));

    size_t size = 0;
    const EFI_STATUS status = loader->LoadFile(loader, path, false, &size, nullptr);
    if (status == EFI_SUCCESS || (status == EFI_BUFFER_TOO_SMALL && size == 0))
        return EFI_NOT_FOUND;
    if (status != EFI_BUFFER_TOO_SMALL)
        return status;

    Buffer initrd = TRY(Buffer::try_allocate(size));
    TRY(loader->LoadFile(loader, path, false, &size, initrd.data()));
    if (size < initrd.size())
        initrd.truncate(size);
    TRY(room.check(initrd.size()));
    return initrd;
}

} // namespace

Result<InitrdRegistration> initrd_register(Bytes initrd)
{
    TRY(evict_previous_registrations());

    auto loader = make_pool(InitrdLoader{{initrd_loadfile2_handler}, initrd});
    const EFI_STATUS status = BS->InstallMultipleProtocolInterfaces(
        &loader->handle, &EFI_DEVICE_PATH::guid, LINUX_INITRD_MEDIA.path(), &EFI_LOAD_FILE2_PROTOCOL::guid,
        loader.get(), nullptr);
    if (status != EFI_SUCCESS)
        return log_debug(status, "Failed to install new initrd device: %m");
    log_debug("Installed new initrd of size %zu.", initrd.size());
    return InitrdRegistration{loader.release()};
}

void initrd_unregister(InitrdLoader* loader)
{
    // Even if the look-up fails the service has to go, or it would outlive the initrd that it points at.
    const EFI_HANDLE handle = loader->handle;
    if (const auto found = BS->handle_protocol<EFI_LOAD_FILE2_PROTOCOL>(handle); !found)
        log_debug(found.error(), "Failed to acquire LoadFile2 protocol on our own initrd handle: %m");

    uninstall(handle, EFI_DEVICE_PATH::guid, LINUX_INITRD_MEDIA.path());
    if (const EFI_STATUS status = uninstall(handle, EFI_LOAD_FILE2_PROTOCOL::guid, loader);
        status != EFI_SUCCESS) {
        log_debug(status, "Failed to uninstall LoadFile2 protocol from our own initrd handle: %m");
        return;
    }
    free_pool(loader);
}

Buffer acquire_previous_initrd(const InitrdRoom& room)
{
    auto initrd = read_previous_initrd(room);
    if (initrd)
        log_debug("Successfully loaded previously registered initrd (%zu bytes).", initrd->size());
    else if (initrd.error() == EFI_NOT_FOUND)
        log_debug("No previous initrd registered.");
    else
        log_warning(initrd.error(), "Failed to read previously registered initrd, ignoring.");
    return std::move(initrd).value_or({});
}

} // namespace vestrel::stub
