// Images that the firmware loads on the stub's behalf: the addons, and under shim the kernel.
#pragma once

#include "base/bytes.h"
#include "base/owner.h"
#include "src/boot/services.h"

namespace vestrel::stub {

inline void unload_image(EFI_HANDLE image)
{
    BS->UnloadImage(image);
}

using LoadedImage = Owner<OpaqueHandle, unload_image>;

/// Has the firmware verify and load `contents`, or the file at `path` if there are none.
inline Result<LoadedImage> load_image(EFI_HANDLE parent, const EFI_DEVICE_PATH* path, Bytes contents)
{
    EFI_HANDLE handle = nullptr;
    const EFI_STATUS status = BS->LoadImage(false, parent, path, contents.data(), contents.size(), &handle);
    // An image that is refused for its signature can be loaded all the same.
    LoadedImage image{handle};
    TRY(status);
    return image;
}

} // namespace vestrel::stub
