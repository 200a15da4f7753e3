// The words for UEFI's status codes.
#pragma once

#include <string_view>

#include "src/boot/services.h"

namespace vestrel::stub {

/// Empty for a status that has no name.
std::string_view status_text(EFI_STATUS status);

} // namespace vestrel::stub
