// Two facts about the boot disk that UEFI does not hand over: where its other partitions are, and which
// partition lies behind an El Torito boot image.
#pragma once

#include "efi/include/disk.h"
#include "src/boot/device-path-util.h"

namespace vestrel::stub {

/// The device path of the first partition of a GPT type on the disk that holds the partition `device`.
Result<DevicePath> find_device(EFI_GUID type, EFI_HANDLE device);

/// The UUID of the partition that `device` is, in upper case; absent if it has none.
String16 disk_partition_uuid_string(EFI_HANDLE device);

} // namespace vestrel::stub
