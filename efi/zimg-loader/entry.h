// The compressed-kernel loader: a UEFI application that inflates the kernel Image it carries, prepares
// all that the kernel finds at its entry, leaves boot services and branches into it.
#pragma once

#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

/// Returns only on failure. Of what it made, only the initrd, seed, event-log and reservation tables stay.
extern "C" EFI_STATUS zimg_efi_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

} // namespace vestrel::zimg
