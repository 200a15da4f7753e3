// What the small UEFI applications of the tests and the benchmark share. They run once and free nothing.
#pragma once

#include "base/bytes.h"
#include "efi/include/file.h"
#include "efi/include/loaded_image.h"

namespace vestrel::efi {

class Application {
public:
    Application(EFI_HANDLE handle, EFI_SYSTEM_TABLE& system) : handle_(handle), boot_(*system.BootServices) {}

    Result<MutableBytes> allocate(size_t size) const;

    /// A whole file of the volume that this application was loaded from.
    Result<MutableBytes> read_file(const char16_t* path) const;

    /// Has the firmware load an image from that volume.
    Result<EFI_HANDLE> load_image(std::u16string_view path) const;

private:
    Result<EFI_HANDLE> own_device() const;

    EFI_HANDLE handle_;
    EFI_BOOT_SERVICES& boot_;
};

} // namespace vestrel::efi
