// SHA-1 and SHA-256 against the examples of FIPS 180-4 and, at the edges of the padding, against OpenSSL.
#include <gtest/gtest.h>

#include <string>

#include "src/fundamental/sha1.h"
#include "src/fundamental/sha256.h"

namespace vestrel::stub {
namespace {

// Feeds `message` in pieces of `piece_size`, which must not be 0 or the loop would stand still. An
// empty message is never fed, so its digest comes from finalizing a fresh context.
template <class Context>
std::string hash_in_pieces(Bytes message, size_t piece_size, auto feed, auto finalize)
{
    Context context;
    // The last piece may be short: 64 bytes in pieces of 63 go in as 63 and 1.
    for (size_t offset = 0; offset < message.size(); offset += piece_size)
        feed(message.subspan(offset, std::min(piece_size, message.size() - offset)), context);
    typename Context::Digest digest;
    finalize(context, digest);

    std::string hex;
    // High half first, so 0xa9 becomes "a9".
    for (const u8 byte : digest)
        hex += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    return hex;
}

TEST(Hash, GivesTheKnownDigestsHoweverTheMessageIsCut)
{
    // 55 bytes is the longest message whose padding, a byte 0x80 and an 8-byte length, still fits
    // one 64-byte block. The 56 letters of the third case already spill into a second, and 64
    // bytes need a further block for padding alone.
    const struct {
        std::string message;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& [message, sha1, sha256] : cases) {
        // With 63 and 65 the cut moves by one byte against the 64-byte block on each call;
        // 1'000'000 hands over even the longest message whole.
        for (const size_t piece : {1, 63, 64, 65, 127, 1'000'000}) {
            SCOPED_TRACE(testing::Message() << message.size() << " bytes in pieces of " << piece);
            EXPECT_EQ(hash_in_pieces<Sha1Context>(bytes_in(message), piece, sha1_feed, sha1_finalize), sha1);
            EXPECT_EQ(hash_in_pieces<Sha256Context>(bytes_in(message), piece, sha256_process_bytes,
                                                    sha256_finalize),
                      sha256);
        }
    }
}

} // namespace
} // namespace vestrel::stub
