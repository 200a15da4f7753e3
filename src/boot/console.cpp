// The firmware's console.
#include "src/boot/console.h"

#include "src/boot/services.h"

namespace vestrel::stub {

void console_reassert_attribute(size_t attribute)
{
    ST->ConOut->SetAttribute(ST->ConOut, attribute ^ EFI_BRIGHT);
    ST->ConOut->SetAttribute(ST->ConOut, attribute);
}

} // namespace vestrel::stub
