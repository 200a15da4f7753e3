// Cache maintenance for code that was just written to memory. This is a link-time seam: cache.cpp drives
// the processor, and on the host the fake firmware takes its place.
#pragma once

#include "base/types.h"

namespace vestrel::efi {

/// Makes instruction fetch see what was stored to the `size` bytes at the page-aligned `address`.
void sync_instruction_cache(u64 address, u64 size);

} // namespace vestrel::efi
