// The firmware's keyboard layout, which the booted system can take as a hint for its own.
#pragma once

#include "src/boot/efi-string.h"

namespace vestrel::stub {

/// The language tag of the current layout, such as "en-US"; absent if there is none.
String16 hii_query_keyboard_layout_language();

} // namespace vestrel::stub
