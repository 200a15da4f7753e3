// The SHA-1 compression function, with the names of FIPS 180-4, section 6.1.
#include "src/fundamental/sha1.h"

#include <bit>

namespace vestrel::stub {
namespace {

constexpr size_t round_count = 80;

/// The round's function of b, c and d, plus its constant.
constexpr u32 mix(size_t round, u32 b, u32 c, u32 d)
{
    if (round < 20)
        return ((b & c) ^ (~b & d)) + 0x5a827999;
    if (round < 40)
        return (b ^ c ^ d) + 0x6ed9eba1;
    if (round < 60)
        return ((b & c) ^ (b & d) ^ (c & d)) + 0x8f1bbcdc;
    return (b ^ c ^ d) + 0xca62c1d6;
}

void sha1_compress(Sha1Context& context, HashBlock block)
{
    MessageSchedule w{block};
    auto [a, b, c, d, e] = context.state;

#pragma unroll
    for (size_t t = 0; t < round_count; ++t) {
        if (t >= 16)
            w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        const u32 next = std::rotl(a, 5) + mix(t, b, c, d) + e + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }

    const std::array result{a, b, c, d, e};
    for (size_t i = 0; i < result.size(); ++i)
        context.state[i] += result[i];
}

} // namespace

void sha1_feed(Bytes input, Sha1Context& context)
{
    context.feed(input, [&](HashBlock block) { sha1_compress(context, block); });
}

void sha1_finalize(Sha1Context& context, Sha1Digest& digest)
{
    context.finish(digest, [&](HashBlock block) { sha1_compress(context, block); });
}

} // namespace vestrel::stub
