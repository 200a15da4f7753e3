// The code of an addon image. The stub only reads an addon's sections; this is for whoever starts one.
#include "efi/include/status.h"

extern "C" vestrel::efi::EFI_STATUS addon_entry()
{
    return vestrel::efi::EFI_UNSUPPORTED;
}
