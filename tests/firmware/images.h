// Loaded images: the application under test, and those that it has the firmware load and start.
#pragma once

#include <algorithm>
#include <functional>
#include <list>

#include "efi/include/loaded_image.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

class Image : public EFI_LOADED_IMAGE_PROTOCOL, Pinned {
public:
    /// Puts the protocol on a new handle.
    Image();

    /// Lays a PE file out in memory, as LoadImage does.
    EFI_STATUS load(Bytes file);
    /// Takes bytes that are already laid out, whatever they are.
    void set_contents(Blob contents);
    void set_file_path(const DevicePath& path);
    void set_load_options(Blob options);
    void set_load_options(std::u16string_view text) { set_load_options(utf16_blob(text)); }

    const EFI_HANDLE handle;
    /// What LoadImage answered. An image refused for its signature is loaded, but can never be started.
    EFI_STATUS load_status = EFI_SUCCESS;
    bool started = false;
    /// Of the PE header, once `load` has read one.
    u16 machine = 0;

private:
    Blob contents_;
    DevicePath file_path_;
    Blob load_options_;
};

class Images {
public:
    /// The firmware's side of the services. LoadImage asks the security protocols, where there are any.
    EFI_STATUS load_image(BOOLEAN boot_policy, EFI_HANDLE parent, const EFI_DEVICE_PATH* path,
                          const void* source, size_t size, EFI_HANDLE* handle);
    EFI_STATUS start_image(EFI_HANDLE handle, size_t*, char16_t**);
    EFI_STATUS unload_image(EFI_HANDLE handle);

    /// Stands in for the code of an image that is started.
    std::function<EFI_STATUS(Image&)> on_start = [](Image&) { return EFI_UNSUPPORTED; };
    std::list<Image> loaded;

    /// Whether this was an application that ran, returned, and was unloaded for it. Its starter cannot
    /// tell, so it may still ask after it, and gets the answer for a handle that is no more.
    bool has_finished(EFI_HANDLE handle) const { return std::ranges::count(finished_, handle) > 0; }

private:
    std::vector<EFI_HANDLE> finished_;
};

} // namespace vestrel::fake
