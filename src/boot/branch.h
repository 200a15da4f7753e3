// The call into an image that the firmware does not start. This is a link-time seam: on the host the tests
// take its place.
#pragma once

#include "src/boot/services.h"

namespace vestrel::stub {

EFI_STATUS call_image_entry(EFI_PHYSICAL_ADDRESS entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table);

} // namespace vestrel::stub
