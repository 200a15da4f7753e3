// The block-wise copy and fill against the host's own, round every block boundary and at every overlap.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <numeric>

#include "base/types.h"

namespace vestrel {
namespace {

// The largest size is below middle, so even a move to 2 * middle stays in the buffer: 800 + 399 is
// 1199 of 1200 bytes.
constexpr size_t sizes[] = {0, 1, 7, 8, 9, 127, 128, 129, 136, 255, 256, 399};
constexpr size_t middle = 400;

template <class Function>
Function* runtime_routine(const char* name)
{
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so std::memmove and
    // std::memset below stay the host's. The handle is left open, which keeps the pointer valid.
    return reinterpret_cast<Function*>(dlsym(dlopen(RUNTIME_MODULE, RTLD_NOW | RTLD_LOCAL), name));
}

std::vector<u8> counting_bytes()
{
    std::vector<u8> bytes(3 * middle);
    std::iota(bytes.begin(), bytes.end(), u8{0});
    return bytes;
}

TEST(Runtime, MovesOverlappingRangesBothWays)
{
    const auto move = runtime_routine<void*(void*, const void*, size_t)>("memmove");
    for (const size_t size : sizes) {
        for (size_t target = 0; target <= 2 * middle; ++target) {
            auto actual = counting_bytes();
            auto expected = actual;
            ASSERT_EQ(move(&actual[target], &actual[middle], size), &actual[target]);
            std::memmove(&expected[target], &expected[middle], size);
            ASSERT_EQ(actual, expected) << size << " bytes to " << target;
        }
    }
}

TEST(Runtime, FillsExactlyTheRange)
{
    const auto fill = runtime_routine<void*(void*, int, size_t)>("memset");
    for (const size_t size : sizes) {
        auto actual = counting_bytes();
        auto expected = actual;
        // memset takes the low byte of its int, so 0x1a5 has to fill with 0xa5. Starting at byte 3
        // leaves bytes on both sides that must not change.
        ASSERT_EQ(fill(&actual[3], 0x1a5, size), &actual[3]);
        std::memset(&expected[3], 0xa5, size);
        ASSERT_EQ(actual, expected) << size << " bytes";
    }
}

} // namespace
} // namespace vestrel
