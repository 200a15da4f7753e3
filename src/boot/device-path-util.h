// Walking UEFI device paths, building new ones, and turning them into text.
#pragma once

#include "src/boot/efi-string.h"

namespace vestrel::stub {

using DevicePath = Pool<EFI_DEVICE_PATH>;

inline bool device_path_is_end(const EFI_DEVICE_PATH* dp)
{
    ENSURE(dp);
    return dp->is(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
}

/// A whole node, header included. Nodes have no alignment: take their fields out with read_at.
Bytes device_path_node_bytes(const EFI_DEVICE_PATH* dp);

const EFI_DEVICE_PATH* device_path_next_node(const EFI_DEVICE_PATH* dp);
const EFI_DEVICE_PATH* device_path_find_end(const EFI_DEVICE_PATH* dp);

/// The nodes of `path` before `node`, then `replacement` unless that is null, then the end.
DevicePath device_path_replace_node(const EFI_DEVICE_PATH* path, const EFI_DEVICE_PATH* node,
                                    const EFI_DEVICE_PATH* replacement);

/// The path of a file on a device.
Result<DevicePath> make_file_device_path(const EFI_DEVICE_PATH* device, const char16_t* file);

Result<String16> device_path_to_str(const EFI_DEVICE_PATH* dp);

/// Null if there is no handle, or it has no path.
const EFI_DEVICE_PATH* device_path_of(EFI_HANDLE device);

/// The URI from which a network boot came, if the handle's path has one.
String16 device_url_from_handle(EFI_HANDLE device);

} // namespace vestrel::stub
