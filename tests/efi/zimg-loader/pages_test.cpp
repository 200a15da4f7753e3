// Aligned allocation and the choice of the kernel's slot.
#include "efi/zimg-loader/pages.h"

#include "tests/efi/zimg-loader/fixture.h"

namespace vestrel::zimg::test {
namespace {

constexpr Region ram(u64 start, u64 size, u64 attribute = 0)
{
    return {start, size / EFI_PAGE_SIZE, EfiConventionalMemory, EFI_MEMORY_WB | attribute};
}

class Pages : public LoaderTest {
protected:
    /// 0 when there is no slot.
    u64 slot(u64 size, u32 seed, u64 alignment = 64 * KiB)
    {
        const auto pages = allocate_at_random_slot(size, alignment, seed, EfiLoaderCode, 0, PAGE_ALLOC_LIMIT);
        EXPECT_TRUE(pages || pages.error() == EFI_OUT_OF_RESOURCES);
        return pages ? pages->address() : 0;
    }
};

TEST_F(Pages, KeepsExactlyTheAlignedGranules)
{
    // The firmware allocates from the top, so each size of RAM gives another misalignment.
    for (u64 extra_pages = 0; extra_pages < 16; ++extra_pages) {
        firmware.memory.set_map({ram(0x4000'0000, MiB + extra_pages * EFI_PAGE_SIZE)});
        const PageRange pages = must(allocate_pages_below(64 * KiB + 1, no_address_limit));
        const auto allocated = firmware.memory.allocated_pages();
        ASSERT_EQ(allocated.size(), 1);
        EXPECT_EQ(pages.address(), 0x400e'0000);
        EXPECT_EQ(std::tuple(allocated[0].start, allocated[0].pages, allocated[0].type),
                  std::tuple(pages.address(), 32, EfiLoaderData));
    }
}

TEST_F(Pages, StayBelowTheLimit)
{
    firmware.memory.set_map({ram(0x4000'0000, 16 * MiB), ram(u64{1} << 48, GiB)});
    EXPECT_EQ(must(allocate_pages_below(1, no_address_limit)).address(), 0x40ff'0000);
    EXPECT_EQ(must(allocate_pages_aligned(1, 0x409f'fffe, 2 * MiB, EfiLoaderCode)).address(), 0x4060'0000);
    EXPECT_EQ(allocate_pages_below(UINT64_MAX, no_address_limit).error(), EFI_OUT_OF_RESOURCES);
}

TEST_F(Pages, TheSeedPicksASlotAcrossAllRegions)
{
    constexpr u64 size = 0x386'0000;
    firmware.memory.set_map({ram(0x4000'0000, 64 * MiB), ram(0x8000'0000, 128 * MiB)});
    EXPECT_EQ(slot(size, 0), 0x4000'0000);
    EXPECT_EQ(slot(size, 0x8000'0000), 0x8200'0000);
    EXPECT_EQ(slot(size, 0xffff'ffff), 0x847a'0000);
    EXPECT_EQ(slot(size, 0xffff'ffff, 2 * MiB), 0x8460'0000);
}

TEST_F(Pages, ARegionThatTheFirmwareWithholdsIsPassedOver)
{
    const struct {
        EFI_STATUS refusal;
        size_t occurrence;
        u64 address;
        size_t attempts;
    } cases[] = {
        {EFI_NOT_FOUND, 1, 0x400f'0000, 2},
        {EFI_NOT_FOUND, 0, 0, 2},
        {EFI_DEVICE_ERROR, 1, 0, 1},
    };
    for (const auto& expected : cases) {
        start_afresh();
        firmware.memory.set_map({ram(0x4000'0000, MiB), ram(0x5000'0000, MiB)});
        firmware.calls.fail("AllocatePages", expected.refusal, expected.occurrence);
        const auto pages = allocate_at_random_slot(1, 0, 0xffff'ffff, EfiLoaderCode, 0, PAGE_ALLOC_LIMIT);
        EXPECT_EQ(pages ? pages->address() : 0, expected.address);
        EXPECT_EQ(pages.error(), expected.address != 0 ? EFI_SUCCESS : expected.refusal);
        EXPECT_EQ(firmware.calls.count("AllocatePages"), expected.attempts);
    }
}

TEST_F(Pages, OnlySuitableMemoryHasSlots)
{
    constexpr u64 low = 0x4000'0000, middle = 0x5000'0000, high = 0x6000'0000, limit = u64{1} << 48;
    const struct {
        const char* what;
        std::vector<Region> map;
        u64 first;
        u64 last;
        bool nosoftreserve = false;
    } cases[] = {
        {"exact fit", {ram(low, MiB - 4096), ram(middle, MiB), ram(high + 4096, MiB)}, middle, middle},
        {"address 0", {ram(0, 2 * MiB)}, 64 * KiB, MiB},
        {"the limit", {ram(limit - 2 * MiB, GiB)}, limit - 2 * MiB, limit - MiB},
        {"mirror",
         {ram(low, MiB), ram(middle, MiB, EFI_MEMORY_MORE_RELIABLE), ram(high, MiB)},
         middle,
         middle},
        {"small mirror", {ram(low, MiB), ram(middle, 64 * KiB, EFI_MEMORY_MORE_RELIABLE)}, low, low},
        {"set aside", {ram(low, MiB, EFI_MEMORY_SP), ram(high, MiB, EFI_MEMORY_HOT_PLUGGABLE)}, 0, 0},
        {"nosoftreserve",
         {ram(low, MiB, EFI_MEMORY_SP), ram(high, MiB, EFI_MEMORY_HOT_PLUGGABLE)},
         low,
         low,
         true},
        {"in use", {{low, 256, EfiBootServicesData}}, 0, 0},
    };
    for (const auto& expected : cases) {
        firmware.memory.set_map(expected.map);
        options.nosoftreserve = expected.nosoftreserve;
        EXPECT_EQ(slot(MiB - 5000, 0), expected.first) << expected.what;
        EXPECT_EQ(slot(MiB - 5000, 0xffff'ffff), expected.last) << expected.what;
    }
}

} // namespace
} // namespace vestrel::zimg::test
