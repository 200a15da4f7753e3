// SHA-256 (FIPS 180-4), from which the random seeds and the boot secret are derived.
#pragma once

#include "src/fundamental/block-hash.h"

namespace vestrel::stub {

inline constexpr size_t SHA256_DIGEST_SIZE = 32;
using Sha256Digest = std::array<u8, SHA256_DIGEST_SIZE>;

struct Sha256Context : BlockHash<8> {
    constexpr Sha256Context()
        : BlockHash{{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
                     0x5be0cd19}}
    {}
};

void sha256_process_bytes(Bytes input, Sha256Context& context);

/// Uses the context up. The digest is written in place, so that no stray copy of a secret is made.
void sha256_finalize(Sha256Context& context, Sha256Digest& digest);

} // namespace vestrel::stub
