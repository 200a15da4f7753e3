// The handle database: which protocols are installed where, in the order of their installation.
#pragma once

#include <cstdarg>
#include <list>

#include "efi/include/boot_services.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

class Handles : Pinned {
public:
    struct Installation {
        EFI_HANDLE handle;
        EFI_GUID protocol;
        void* interface;
        bool by_application = false;
    };

    /// Puts an interface, which has to outlive its use, on a handle; on a new one if none is given.
    EFI_HANDLE install(EFI_GUID protocol, const void* interface, EFI_HANDLE handle = nullptr);
    template <class Protocol>
    EFI_HANDLE install(const Protocol* interface, EFI_HANDLE handle = nullptr)
    {
        return install(Protocol::guid, interface, handle);
    }
    /// A new handle with a copy of that device path.
    EFI_HANDLE add_device(const DevicePath& path);
    /// Takes a protocol off every handle.
    void remove(EFI_GUID protocol);
    void remove(EFI_HANDLE handle);
    void remove_the_applications();

    /// Null if the protocol is not on that handle, or on any when none is given.
    template <class Protocol>
    Protocol* find(EFI_HANDLE handle = nullptr) const
    {
        const Installation* found = lookup(Protocol::guid, handle);
        return found ? static_cast<Protocol*>(found->interface) : nullptr;
    }
    const std::vector<Installation>& installations() const { return installations_; }

    /// The firmware's side of the services.
    EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
    EFI_STATUS locate_protocol(const EFI_GUID* protocol, void* registration, void** interface);
    EFI_STATUS locate_handle_buffer(EFI_LOCATE_SEARCH_TYPE how, const EFI_GUID* protocol, void* key,
                                    size_t* count, EFI_HANDLE** handles);
    EFI_STATUS locate_device_path(const EFI_GUID* protocol, const EFI_DEVICE_PATH** path, EFI_HANDLE* device);
    EFI_STATUS install_multiple(EFI_HANDLE* handle, va_list pairs);
    EFI_STATUS uninstall_multiple(EFI_HANDLE handle, va_list pairs);
    EFI_STATUS connect_controller(EFI_HANDLE controller, EFI_HANDLE*, const EFI_DEVICE_PATH*, BOOLEAN);
    EFI_STATUS disconnect_controller(EFI_HANDLE controller, EFI_HANDLE, EFI_HANDLE);

    std::vector<EFI_HANDLE> connected;
    std::vector<EFI_HANDLE> disconnected;

private:
    const Installation* lookup(EFI_GUID protocol, EFI_HANDLE handle) const;
    bool has_device_at(const DevicePath& path) const;

    std::vector<Installation> installations_;
    std::list<DevicePath> paths_;
    /// A handle is only a number, so that looking behind one faults.
    uintptr_t last_handle_ = 0;
};

} // namespace vestrel::fake
