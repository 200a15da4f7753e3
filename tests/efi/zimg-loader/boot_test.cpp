// Whole boots: inflation, protection, what the kernel is entered with, and every way to fail.
#include "tests/efi/zimg-loader/fixture.h"
#include "tests/firmware/display.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"

namespace vestrel::zimg::test {
namespace {

class Boot : public LoaderTest {
protected:
    // The offset counts from the address the kernel was entered at, so this needs a boot that got
    // that far.
    u64 access_at(u64 offset) const
    {
        return firmware.memory.region_at(rig->entry->address + offset)->access;
    }

    // A gzip file ends with the length of its uncompressed data in four bytes. Rewriting them
    // changes what the payload claims and leaves the deflate stream as it was.
    void set_inflated_size(u32 size) { write_at(rig->payload, rig->payload.size() - 4, size); }
};

TEST_F(Boot, EntersTheInflatedImageInSilence)
{
    ASSERT_EQ(boot(u"root=/dev/vda"), entered_kernel);

    const u64 base = rig->entry->address;
    EXPECT_EQ(blob(Bytes{pointer_to<u8>(base), Rig::image_size}), Rig::kernel_image());
    EXPECT_EQ(firmware.memory.region_at(base)->type, EfiLoaderCode);
    EXPECT_THAT(firmware.synced_code, ElementsAre(AddressRange{base, Rig::code_size}));
    EXPECT_EQ(table(LINUX_EFI_MEMRESERVE_TABLE_GUID), Blob(16));
    EXPECT_EQ(table(LINUX_EFI_SCREEN_INFO_TABLE_GUID), std::nullopt);
    EXPECT_EQ(console(), "");

    // The kernel and its devicetree; the inflater's pages are gone.
    u64 pages = 0;
    for (const Region& region : firmware.memory.allocated_pages())
        pages += region.pages;
    EXPECT_EQ(pages * EFI_PAGE_SIZE, 128 * KiB + 2 * MiB);
}

TEST_F(Boot, TellsEveryStepInOrderWhenDebugging)
{
    rig->add_everything();
    ASSERT_EQ(boot(u"efi=debug nokaslr initrd=a.img"), entered_kernel);
    // The whole console is compared, so a message that is added, lost or moved fails here.
    EXPECT_EQ(console(), lines({"Decompressing Linux Kernel...", "KASLR disabled on kernel command line",
                                "WARNING: Working around broken SetVirtualAddressMap()",
                                "Loaded initrd from command line option", "Measured initrd data into PCR 9",
                                "Using DTB from configuration table", "Exiting boot services..."}));
}

// A generator of zeros picks the lowest address. Without random numbers the kernel goes to
// 0x5ffd'0000, 128 KiB below the working area's start at 0x5fff'0000. With nokaslr and a working
// generator it goes to 0x5fe0'0000, the highest multiple of 2 MiB that leaves those 128 KiB free.
TEST_F(Boot, PlacesTheKernelByTheGeneratorOrAsHighAsItCan)
{
    // The inflater's working area takes the top 64 KiB of the 512 MiB at 0x40000000.
    const struct {
        std::u16string_view options;
        // Empty for a machine without a generator, otherwise the status of its first call.
        std::optional<EFI_STATUS> generator;
        u64 address;
        bool has_kaslr_seed;
        std::string_view message;
    } cases[] = {
        {u"efi=debug", EFI_SUCCESS, 0x4000'0000, true, "Generating empty DTB"},
        {u"efi=debug nokaslr", EFI_SUCCESS, 0x5fe0'0000, false, "KASLR disabled on kernel command line"},
        {u"efi=debug", std::nullopt, 0x5ffd'0000, false, "EFI_RNG_PROTOCOL unavailable"},
        {u"", EFI_DEVICE_ERROR, 0x5ffd'0000, false,
         "ERROR: efi_get_random_bytes() failed (0x8000000000000007)"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.message);
        start_afresh();
        if (expected.generator)
            firmware.add<Rng>().next_byte = [] { return 0; };
        if (expected.generator == EFI_DEVICE_ERROR)
            firmware.calls.fail("GetRNG", EFI_DEVICE_ERROR, 1);

        ASSERT_EQ(boot(expected.options), entered_kernel);
        EXPECT_EQ(rig->entry->address, expected.address);
        // Blob(8) is eight zero bytes, the seed that a generator of zeros gives.
        EXPECT_EQ(rig->chosen("kaslr-seed"), expected.has_kaslr_seed ? std::optional{Blob(8)} : std::nullopt);
        EXPECT_THAT(console(), HasSubstr(lines({expected.message})));
    }
}

TEST_F(Boot, OnlyTheEndOfTheDeflateStreamIsChecked)
{
    // The last eight bytes are the CRC and the length, so this spoils the CRC. The length is then
    // set 128 KiB too high, and neither mismatch may stop the boot.
    rig->payload[rig->payload.size() - 8] ^= 0xff;
    set_inflated_size(Rig::image_size + 0x20000);
    EXPECT_EQ(boot(), entered_kernel);
}

TEST_F(Boot, RefusesAPayloadThatDoesNotInflate)
{
    // Starting afresh after the checks keeps one case's damaged payload out of the next case.
    const auto expect_refusal = [this](EFI_STATUS status, std::string_view message) {
        EXPECT_EQ(boot(), returned(status));
        EXPECT_EQ(console(), lines({message}));
        start_afresh();
    };

    // The lowest bit marks the last block, and the next two, both set, are the block type that
    // deflate reserves. Byte 10 is the first one after a gzip header without optional fields.
    // zlib's status for bad data is -3.
    constexpr u8 reserved_block_type = 0x07;
    rig->payload[10] = reserved_block_type;
    expect_refusal(EFI_LOAD_ERROR, "ERROR: GZIP decompression failed with status -3");
    // With room for one byte too few, inflation stops with zlib's Z_OK, 0, and not with
    // Z_STREAM_END. A status of 0 is therefore a failure here.
    set_inflated_size(Rig::image_size - 1);
    expect_refusal(EFI_LOAD_ERROR, "ERROR: GZIP decompression failed with status 0");
    // A gzip file has at least 18 bytes, ten of header and eight of trailer, so 17 fail before
    // inflation starts.
    rig->payload.resize(17);
    expect_refusal(EFI_LOAD_ERROR, "ERROR: failed to initialize GZIP decompressor: -3");
    // More than the 512 MiB of memory at 0x4000'0000 can hold.
    set_inflated_size(GiB);
    expect_refusal(EFI_OUT_OF_RESOURCES, "ERROR: Failed to allocate memory");
}

TEST_F(Boot, LeavesCodeReadOnlyAndDataNonExecutableWhateverThePagesWere)
{
    // Access is compared for equality, so on pages that start as EFI_MEMORY_XP the loader also has
    // to clear that attribute from the code. The first and last byte of each part pin the border
    // at code_size.
    for (const u64 fresh : {u64{0}, EFI_MEMORY_XP}) {
        start_afresh();
        firmware.add<MemoryAttributes>();
        firmware.memory.fresh_page_access = fresh;
        ASSERT_EQ(boot(), entered_kernel);
        EXPECT_EQ(access_at(0), EFI_MEMORY_RO);
        EXPECT_EQ(access_at(Rig::code_size - 1), EFI_MEMORY_RO);
        EXPECT_EQ(access_at(Rig::code_size), EFI_MEMORY_XP);
        EXPECT_EQ(access_at(Rig::image_size - 1), EFI_MEMORY_XP);
    }
}

TEST_F(Boot, RestoresTheAttributesBeforeFreeingTheKernel)
{
    for (const u64 fresh : {u64{0}, EFI_MEMORY_XP}) {
        start_afresh();
        firmware.add<MemoryAttributes>();
        firmware.memory.fresh_page_access = fresh;
        // Frees that come before the code is synced or before the devicetree error are passed
        // over. The missing dtb makes the boot fail once the kernel is in place, so its pages have
        // to be given back as they were found.
        firmware.calls.before("FreePages", [this] {
            if (firmware.synced_code.empty() || !console().contains("Failed to update FDT"))
                return;
            EXPECT_EQ(must(firmware.memory.access_of(firmware.synced_code[0].address, Rig::image_size)),
                      firmware.memory.fresh_page_access);
        });
        EXPECT_EQ(boot(u"dtb=missing"), returned(EFI_LOAD_ERROR));
    }
}

// Whoever got these pages next could not write to them, so they have to stay allocated although
// the boot has failed.
TEST_F(Boot, KeepsAKernelThatStaysReadOnlyFromTheNextOwner)
{
    firmware.add<MemoryAttributes>();
    firmware.calls.fail("ClearMemoryAttributes");
    EXPECT_EQ(boot(u"dtb=missing"), returned(EFI_LOAD_ERROR));
    EXPECT_THAT(firmware.violations, IsEmpty());
    EXPECT_TRUE(firmware.memory.region_at(firmware.synced_code.at(0).address)->allocated);
    firmware.reboot();
}

TEST_F(Boot, ReportsEachFailingStep)
{
    const struct {
        const char* call;
        // Which call of that name fails, counted from 1. An AllocatePool call added early in the
        // loader shifts the rows that fail a later one.
        size_t occurrence;
        Outcome outcome;
        std::string_view message;
        // The ClearMemoryAttributes row starts with EFI_MEMORY_XP, since then the code region has
        // an attribute to be cleared.
        u64 fresh_page_access = 0;
    } cases[] = {
        {"HandleProtocol", 1, returned(EFI_ABORTED),
         "ERROR: Failed to locate parent's loaded image protocol"},
        {"AllocatePool", 1, returned(EFI_OUT_OF_RESOURCES),
         "ERROR: getting command line via LOADED_IMAGE_PROTOCOL"},
        {"AllocatePool", 2, returned(EFI_ABORTED), "ERROR: Failed to parse EFI load options"},
        {"AllocatePool", 3, returned(EFI_ABORTED), "ERROR: Failed to parse built-in command line"},
        {"AllocatePool", 6, entered_kernel, "ERROR: Failed to allocate memreserve entry!"},
        {"InstallConfigurationTable", 3, entered_kernel, "ERROR: Failed to install memreserve config table!"},
        {"GetMemoryAttributes", 1, entered_kernel,
         "WARNING: Failed to retrieve memory attributes for image region: 0x8000000000000015"},
        {"SetMemoryAttributes", 1, entered_kernel, "WARNING: Failed to remap code region read-only"},
        {"SetMemoryAttributes", 2, entered_kernel, "WARNING: Failed to remap data region non-executable"},
        {"ClearMemoryAttributes", 1, entered_kernel, "WARNING: Failed to remap code region executable",
         EFI_MEMORY_XP},
    };
    for (const auto& failure : cases) {
        start_afresh();
        firmware.add<MemoryAttributes>();
        firmware.memory.fresh_page_access = failure.fresh_page_access;
        // The injected status is not always the one returned: the first AllocatePool failure comes
        // back as EFI_OUT_OF_RESOURCES. Failures to protect the image are warnings, and the kernel
        // is entered all the same.
        firmware.calls.fail(failure.call, EFI_ABORTED, failure.occurrence);
        EXPECT_EQ(boot(), failure.outcome) << failure.message;
        EXPECT_EQ(console(), lines({failure.message}));
    }
}

TEST_F(Boot, SurvivesTheFailureOfAnyFirmwareCall)
{
    const Blob offered = blob("credentials and a boot secret, for this kernel only");
    for (const bool initrd_on_offer : {false, true}) {
        // Without an offer the initrd is joined from files. Their bytes stay on the volume for the next
        // application to read, so what has to be gone is the joined initrd.
        const Blob initrd = initrd_on_offer ? offered : Rig::initrd_of_files();
        start_afresh();
        const size_t failures = sweep([&] {
            rig->add_everything();
            if (initrd_on_offer)
                firmware.add<OfferedInitrd>(offered);
            const Outcome outcome =
                boot(u"initrd=a.img initrd=b.img dtb=board.dtb video=efifb:list efi=disable_early_pci_dma");
            // An initrd that could not be published is dropped, and the kernel boots without it: what it
            // held must not be left in memory that is free for anyone.
            EXPECT_FALSE(firmware.memory.freed_memory_held(initrd)) << firmware.calls.nth_failed();
            if (outcome == entered_kernel)
                return;

            EXPECT_NE(outcome.status, EFI_SUCCESS);
            EXPECT_EQ(table(LINUX_EFI_SCREEN_INFO_TABLE_GUID), std::nullopt);
            // The memory map's table has to be there exactly when ExitBootServices has been
            // called, even though the boot failed.
            EXPECT_EQ(table(LINUX_EFI_BOOT_MEMMAP_GUID).has_value(),
                      firmware.calls.count("ExitBootServices") > 0);
            // What the next application finds must not hold the secrets that an initrd can carry.
            EXPECT_EQ(table(LINUX_EFI_INITRD_MEDIA_GUID), std::nullopt);
        });
        // Guards against a sweep that ends early and so passes with few failures tried.
        EXPECT_GT(failures, 80);
    }
}

} // namespace
} // namespace vestrel::zimg::test
