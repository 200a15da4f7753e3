// Enters an image on the real machine.
#include "src/boot/branch.h"

namespace vestrel::stub {

EFI_STATUS call_image_entry(EFI_PHYSICAL_ADDRESS entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table)
{
    return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(entry)(image, system_table);
}

} // namespace vestrel::stub
