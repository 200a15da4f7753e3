// The boot splash.
#pragma once

#include "base/bytes.h"
#include "src/boot/services.h"

namespace vestrel::stub {

/// Clears the screen and shows a BMP file in its centre. Logs nothing.
Result<> graphics_splash(Bytes content);

} // namespace vestrel::stub
