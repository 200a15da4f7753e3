// Moving, wiping and aligning allocations.
#include "src/boot/memory.h"
#include "src/boot/vector.h"

#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using fake::blob;

using Allocation = test::StubTest;

TEST_F(Allocation, AMovedBlockKeepsWhatFits)
{
    void* block = xrealloc(nullptr, 0, 4);
    copy_bytes({static_cast<u8*>(block), 4}, blob("abcd"));
    const Pool<u8> moved{static_cast<u8*>(xrealloc(xrealloc(block, 4, 8), 8, 3))};
    EXPECT_THAT(Bytes(moved.get(), 3), ElementsAre('a', 'b', 'c'));
}

TEST_F(Allocation, AVectorKeepsEveryElementThroughItsRegrowths)
{
    // Owners, so that an element lost or copied twice on the way shows as a leak or a double free.
    Vector<Pool<u32>> owners;
    for (u32 i = 0; i < 1000; ++i)
        owners.push_back(make_pool(i));
    ASSERT_EQ(owners.size(), 1000);
    for (u32 i = 0; i < 1000; ++i)
        EXPECT_EQ(*owners.data()[i], i);
}

TEST_F(Allocation, ASecretBufferIsWipedInFullWhereverItEndsUp)
{
    const fake::Blob secret = blob("the tail is secret too");
    Buffer holder;
    {
        Buffer buffer = Buffer::copy_of(secret);
        buffer.mark_secret();
        buffer.truncate(1);
        holder = std::move(buffer);
    }
    holder = Buffer::copy_of(blob("public"));
    holder = {};
    EXPECT_FALSE(firmware.memory.freed_memory_held(Bytes{secret}.subspan(1)));
    EXPECT_TRUE(firmware.memory.freed_memory_held(blob("public")));
}

TEST_F(Allocation, AlignedPagesKeepNoSpareWhereverTheFirmwarePutsThem)
{
    for (size_t taken = 1; taken <= 4; ++taken) {
        const Pages neighbour = xmalloc_pages(AllocateAnyPages, EfiLoaderData, taken);
        const Pages pages = test::must(Pages::try_allocate_aligned(EfiLoaderCode, 0x1001, 0x4000));
        EXPECT_EQ(pages.address() % 0x4000, 0);
        EXPECT_THAT(firmware.memory.allocated_pages(),
                    UnorderedElementsAre(Field(&fake::Region::start, neighbour.address()),
                                         FieldsAre(pages.address(), 2, EfiLoaderCode, _, _, _)));
    }
}

} // namespace
} // namespace vestrel::stub
