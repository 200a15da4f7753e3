// What SHA-1 and SHA-256 have in common (FIPS 180-4): a message is cut into 64-byte blocks, the last of
// which is padded and closed by the message's length.
#pragma once

#include <algorithm>
#include <array>

#include "base/bytes.h"

namespace vestrel::stub {

inline constexpr size_t hash_block_size = 64;
using HashBlock = std::span<const u8, hash_block_size>;

/// The running state of a hash. It holds message bytes, so whoever hashes a secret has to wipe it.
template <size_t Words>
struct BlockHash {
    using Digest = std::array<u8, Words * sizeof(u32)>;

    std::array<u32, Words> state;
    u64 total = 0;
    std::array<u8, hash_block_size> buffer{};

    /// Gives `compress` every block that `input` completes; whole blocks are read where they lie.
    void feed(Bytes input, auto compress)
    {
        while (!input.empty()) {
            const size_t fill = total % hash_block_size;
            const Bytes piece = input.first(std::min(input.size(), hash_block_size - fill));
            if (piece.size() == hash_block_size) {
                compress(piece.first<hash_block_size>());
            } else {
                std::ranges::copy(piece, buffer.begin() + fill);
                if (fill + piece.size() == hash_block_size)
                    compress(HashBlock{buffer});
            }
            total += piece.size();
            input = input.subspan(piece.size());
        }
    }

    void finish(Digest& digest, auto compress)
    {
        const be64 bit_count = total * 8;
        feed(bytes_of(u8{0x80}), compress);
        while (total % hash_block_size != hash_block_size - sizeof bit_count)
            feed(bytes_of(u8{0}), compress);
        feed(bytes_of(bit_count), compress);

        for (size_t i = 0; i < Words; ++i)
            write_at(digest, i * sizeof(u32), be32{state[i]});
    }
};

/// Keeps the last sixteen words of the message schedule, which start out as the block itself.
class MessageSchedule {
public:
    explicit MessageSchedule(HashBlock block)
    {
        for (size_t i = 0; i < words_.size(); ++i)
            words_[i] = *read_at<be32>(block, i * sizeof(u32));
    }

    // The schedule can be run backwards to the block, which may be secret.
    ~MessageSchedule()
    {
        words_ = {};
        asm volatile("" : : "r"(words_.data()) : "memory");
    }

    u32& operator[](size_t round) { return words_[round % words_.size()]; }

private:
    std::array<u32, 16> words_;
};

} // namespace vestrel::stub
