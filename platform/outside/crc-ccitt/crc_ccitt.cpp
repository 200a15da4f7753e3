// A stand-in for the CRC-CCITT library.
#include "platform/include/outside/crc_ccitt.h"

namespace vestrel::kernel {

u16 crc_ccitt(u16 seed, Bytes data)
{
    constexpr u16 reflected_polynomial = 0x8408;

    u16 crc = seed;
    for (const u8 byte : data) {
        crc ^= byte;
        for (int shift = 0; shift < 8; ++shift)
            crc = (crc >> 1) ^ (crc & 1 ? reflected_polynomial : 0);
    }
    return crc;
}

MODULE(.description = "CRC-CCITT checksum");

} // namespace vestrel::kernel
