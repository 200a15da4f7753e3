// What the loader needs from its own file and from the processor. This is a link-time seam: link_seam.cpp
// serves the real image, and host tests bring their own.
#pragma once

#include "base/bytes.h"

namespace vestrel::zimg {

struct Payload {
    /// One gzip member with no optional header fields.
    Bytes gzip_member;
    /// How much of the inflated Image, from its first byte, is code.
    u32 code_size;
};

Payload embedded_payload();

/// Calls `entry` as the AArch64 boot protocol wants: the devicetree in x0, and 0 in x1 to x3.
[[noreturn]] void branch_to_kernel(u64 entry, u64 devicetree);

} // namespace vestrel::zimg
