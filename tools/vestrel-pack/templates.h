// The bare images that the tool starts from. They are built into it, so that it is one file to copy.
#pragma once

#include "base/bytes.h"

namespace vestrel::pack {

Bytes bare_stub();
Bytes bare_loader();
Bytes bare_addon();

} // namespace vestrel::pack
