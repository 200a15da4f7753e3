// The headers and checksums of MIPI DSI packets, which this host leaves to its driver.
#pragma once

#include <array>
#include <bit>

#include "platform/include/outside/crc_ccitt.h"

namespace vestrel::kernel::sun4i {

/// Each bit of the ECC is the parity of these bits of the header.
inline constexpr std::array<u32, 6> sun6i_dsi_ecc_array{0xf12cb7, 0xf2555b, 0x749a6d,
                                                        0xb8e38e, 0xdf03f0, 0xeffc00};

constexpr u32 sun6i_dsi_ecc_compute(u32 header)
{
    u32 ecc = 0;
    for (size_t i = 0; i < sun6i_dsi_ecc_array.size(); ++i)
        ecc |= (std::popcount(header & sun6i_dsi_ecc_array[i]) & 1) << i;
    return ecc;
}

/// `data` is the two bytes of a short packet, the first one low, or the word count of a long one.
constexpr u32 packet_header(u8 type, u32 channel, u16 data)
{
    const u32 header = u32{data} << 8 | (channel & 3) << 6 | (type & 0x3f);
    return sun6i_dsi_ecc_compute(header) << 24 | header;
}

inline u16 packet_checksum(Bytes payload)
{
    return crc_ccitt(0xffff, payload);
}

} // namespace vestrel::kernel::sun4i
