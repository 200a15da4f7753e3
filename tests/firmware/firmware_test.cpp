// Every other test trusts the fake firmware to notice a broken rule. These show that it does.
#include <gtest/gtest-spi.h>

#include "tests/firmware/fixture.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/volume.h"

namespace vestrel::fake {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr EFI_GUID some_guid = "01234567-89ab-cdef-0123-456789abcdef"_guid;

EFI_BOOT_SERVICES& services()
{
    return *Firmware::current().system_table.BootServices;
}

void* allocate_pool()
{
    void* block = nullptr;
    services().AllocatePool(EfiLoaderData, 16, &block);
    return block;
}

EFI_PHYSICAL_ADDRESS allocate_page()
{
    EFI_PHYSICAL_ADDRESS address = 0;
    services().AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &address);
    return address;
}

TEST(FakeFirmware, NoticesEachKindOfMisuse)
{
    const std::pair<const char*, void (*)(Firmware&)> cases[] = {
        {"16 bytes is leaked", [](Firmware&) { allocate_pool(); }},
        {"1 pages at 0x5ffff000 are leaked", [](Firmware&) { allocate_page(); }},
        {"not an allocated block",
         [](Firmware&) {
             void* block = allocate_pool();
             services().FreePool(block);
             services().FreePool(block);
         }},
        {"not all allocated", [](Firmware&) { services().FreePages(Memory::default_ram.start, 1); }},
        {"freed while read-only",
         [](Firmware& firmware) {
             auto& attributes = firmware.add<MemoryAttributes>();
             const auto page = allocate_page();
             attributes.SetMemoryAttributes(&attributes, page, EFI_PAGE_SIZE, EFI_MEMORY_RO);
             services().FreePages(page, 1);
         }},
        {"a configuration table points at it",
         [](Firmware& firmware) { services().FreePool(firmware.add_table(some_guid, blob("table"))); }},
        {"is left open",
         [](Firmware& firmware) {
             auto& volume = firmware.add<Volume>();
             EFI_FILE_PROTOCOL* root = nullptr;
             volume.OpenVolume(&volume, &root);
         }},
        {"a protocol is left installed",
         [](Firmware&) {
             EFI_HANDLE handle = nullptr;
             services().InstallMultipleProtocolInterfaces(&handle, &some_guid, &some_guid, nullptr);
         }},
        {"Stall after ExitBootServices",
         [](Firmware& firmware) {
             services().ExitBootServices(firmware.image.handle, firmware.memory.map_key);
             services().Stall(1);
         }},
        {"planned for AllocatePoll never", [](Firmware& firmware) { firmware.calls.fail("AllocatePoll"); }},
    };
    for (const auto& [problem, misuse] : cases) {
        Firmware firmware;
        misuse(firmware);
        EXPECT_THAT(firmware.problems(), ElementsAre(HasSubstr(problem)));
    }
}

TEST_F(FirmwareTest, PoisonsFreshMemoryAndRemembersWhatWasFreed)
{
    auto* page = pointer_to<u8>(allocate_page());
    EXPECT_EQ(page[EFI_PAGE_SIZE - 1], Memory::poison);
    std::ranges::copy(blob("secret"), page);
    EXPECT_FALSE(firmware.memory.freed_memory_held(blob("secret")));

    services().FreePages(address_of(page), 1);
    EXPECT_TRUE(firmware.memory.freed_memory_held(blob("secret")));
    EXPECT_DEATH(*static_cast<volatile u8*>(page) = 0, "");
}

TEST_F(FirmwareTest, GetsOutOfAHalt)
{
    const auto halt = []() -> EFI_STATUS {
        allocate_pool();
        for (;;)
            services().Stall(1);
    };
    EXPECT_EQ(firmware.run(halt), halted);
}

struct Sweep : FirmwareTest {
    /// Loses the first block when there is no second.
    static void careless_application()
    {
        void* first = allocate_pool();
        void* second = first ? allocate_pool() : nullptr;
        if (second) {
            services().FreePool(first);
            services().FreePool(second);
        }
    }
};

TEST_F(Sweep, FailsEachCallInTurnAndFindsALeakOnAnErrorPath)
{
    testing::TestPartResultArray failures;
    std::vector<size_t> blocks_left;
    {
        const testing::ScopedFakeTestPartResultReporter reporter{&failures};
        EXPECT_EQ(sweep([&] {
                      careless_application();
                      blocks_left.push_back(firmware.memory.pool().size());
                  }),
                  2);
    }
    EXPECT_THAT(blocks_left, ElementsAre(0, 1, 0));
    ASSERT_GT(failures.size(), 0);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), HasSubstr("16 bytes is leaked"));
}

} // namespace
} // namespace vestrel::fake
