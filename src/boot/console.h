// The firmware's console.
#pragma once

#include "base/types.h"

namespace vestrel::stub {

/// Sets the text attribute even on a console that believes it to be set already.
void console_reassert_attribute(size_t attribute);

} // namespace vestrel::stub
