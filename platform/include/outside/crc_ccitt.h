// What the outside module crc-ccitt exports.
#pragma once

#include "base/bytes.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

/// CRC-16 with the polynomial 0x1021, least significant bit first, and with no final inversion.
EXPORT u16 crc_ccitt(u16 seed, Bytes data);

} // namespace vestrel::kernel
