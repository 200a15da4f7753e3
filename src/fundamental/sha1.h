// SHA-1 (FIPS 180-4). Hardware IDs are name-based UUIDs, which are defined over it; it protects nothing.
#pragma once

#include "src/fundamental/block-hash.h"

namespace vestrel::stub {

using Sha1Digest = std::array<u8, 20>;

struct Sha1Context : BlockHash<5> {
    constexpr Sha1Context() : BlockHash{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}} {}
};

void sha1_feed(Bytes input, Sha1Context& context);

/// Uses the context up.
void sha1_finalize(Sha1Context& context, Sha1Digest& digest);

} // namespace vestrel::stub
