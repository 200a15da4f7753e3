// The initrd from LoadFile2 and from files.
#include "efi/zimg-loader/initrd.h"

#include "tests/efi/zimg-loader/fixture.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"

namespace vestrel::zimg::test {
namespace {

class Initrd : public LoaderTest {
protected:
    void power_on() override
    {
        LoaderTest::power_on();
        volume = &firmware.add<Volume>();
        volume->add_file(u"a", "AAA");
        volume->add_file(u"dir\\b", "BB");
        volume->add_file(u"empty", "");
    }

    /// The boot goes on whatever becomes of the initrd.
    std::optional<Blob> initrd_for(std::u16string_view load_options)
    {
        EXPECT_EQ(boot(load_options), entered_kernel);
        return rig->initrd();
    }

    void expect_failure(std::u16string_view load_options, std::string_view cause, EFI_STATUS status)
    {
        SCOPED_TRACE(cause);
        EXPECT_EQ(initrd_for(load_options), std::nullopt);
        const std::string summary = "ERROR: Failed to load initrd: " + hex(std::to_underlying(status));
        EXPECT_EQ(console(), cause.empty() ? lines({summary}) : lines({cause, summary}));
        start_afresh();
    }

    u64 allocated_bytes() const
    {
        u64 pages = 0;
        for (const Region& region : firmware.memory.allocated_pages())
            pages += region.pages;
        return pages * EFI_PAGE_SIZE;
    }

    Volume* volume = nullptr;
};

TEST_F(Initrd, AnOfferWinsOverFilesAndIsMeasured)
{
    const Tpm& tpm = firmware.add<Tpm>();
    firmware.add<OfferedInitrd>(pattern(70'000));
    EXPECT_EQ(initrd_for(u"initrd=a efi=debug"), pattern(70'000));
    EXPECT_EQ(tpm.measurements.back().data, pattern(70'000));
    EXPECT_THAT(console(), HasSubstr(lines({"Loaded initrd from LINUX_EFI_INITRD_MEDIA_GUID device path",
                                            "Measured initrd data into PCR 9"})));

    const u64 base = find_config_table<InitrdTable>(LINUX_EFI_INITRD_MEDIA_GUID)->base;
    EXPECT_EQ(base % (64 * KiB), 0);
    EXPECT_TRUE(firmware.memory.region_at(base)->allocated);
}

TEST_F(Initrd, AnEmptyOfferIsPassedOnUnmeasured)
{
    const Tpm& tpm = firmware.add<Tpm>();
    firmware.add<OfferedInitrd>(Blob{});
    EXPECT_EQ(initrd_for(u"efi=debug initrd=a"), Blob{});
    ASSERT_EQ(tpm.measurements.size(), 1);
    EXPECT_EQ(tpm.measurements[0].data, utf16_blob(u"efi=debug initrd=a"));
    EXPECT_THAT(console(), testing::Not(HasSubstr("Measured initrd")));
}

TEST_F(Initrd, AnOfferThatCannotBeTakenIsAnError)
{
    const struct {
        const char* call;
        size_t occurrence;
        EFI_STATUS injected;
        EFI_STATUS reported;
    } cases[] = {
        {"LocateDevicePath", 1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
        {"LoadFile", 1, EFI_NOT_FOUND, EFI_LOAD_ERROR},
        {"LoadFile", 2, EFI_DEVICE_ERROR, EFI_LOAD_ERROR},
        {"AllocatePages", 3, EFI_NOT_FOUND, EFI_NOT_FOUND},
    };
    for (const auto& failure : cases) {
        firmware.add<OfferedInitrd>(pattern(10));
        firmware.calls.fail(failure.call, failure.injected, failure.occurrence);
        expect_failure(u"initrd=a", "", failure.reported);
    }
}

TEST_F(Initrd, AnOfferIsTakenAsItsFillingCallReportsIt)
{
    const Tpm& tpm = firmware.add<Tpm>();
    // Fewer bytes than the first call announced: the kernel and the measurement get those and no more, not
    // the unfilled rest of the buffer.
    firmware.add<OfferedInitrd>(pattern(70'000)).filled_size = 1000;
    EXPECT_EQ(initrd_for(u""), pattern(1000));
    EXPECT_EQ(tpm.measurements.back().data, pattern(1000));
    start_afresh();

    // More than the buffer it was given holds, even by a byte that the rounded-up pages would hold.
    for (const size_t filled : {size_t{70'001}, size_t{1} << 40}) {
        SCOPED_TRACE(filled);
        firmware.add<OfferedInitrd>(pattern(70'000)).filled_size = filled;
        expect_failure(u"", "", EFI_LOAD_ERROR);
    }
}

TEST_F(Initrd, FindsNamesAnywhereInTheLoadOptions)
{
    const std::u16string long_name(255, u'n');
    const std::pair<std::u16string, std::optional<Blob>> cases[] = {
        {u"initrd=a initrd=empty initrd=dir\\b", blob("AAABB")},
        {u"initrd=//\\dir/b\ninitrd=a", blob("BBAAA")},
        {u"x=\"rd.initrd=a y\" -- initrd=a", blob("AAAAAA")},
        {u"initrd=" + long_name + u"initrd=a", blob("longAAA")},
        {u"initrd=empty", std::nullopt},
        {u"initrd=a noinitrd", std::nullopt},
    };
    for (const auto& [load_options, expected] : cases) {
        start_afresh();
        volume->add_file(long_name, "long");
        EXPECT_EQ(initrd_for(load_options), expected) << narrow(load_options);
        EXPECT_EQ(console(), "");
    }
}

TEST_F(Initrd, LoadOptionsNeedNoNul)
{
    for (const std::u16string_view text : {u"initrd=a", u"initrd=a initrd="}) {
        start_afresh();
        firmware.image.set_load_options(blob(bytes_in(text)));
        ASSERT_EQ(rig->boot(), entered_kernel);
        EXPECT_EQ(rig->initrd(), blob("AAA"));
    }
}

TEST_F(Initrd, JoinsLargeFilesThatArriveInPieces)
{
    volume->add_file(u"one", pattern(64 * KiB - 3, 1));
    volume->add_file(u"two", pattern(100'000, 2));
    volume->max_transfer = 30'000;
    EXPECT_EQ(initrd_for(u"initrd=one initrd=a initrd=two"),
              joined({pattern(64 * KiB - 3, 1), blob("AAA"), pattern(100'000, 2)}));
}

TEST_F(Initrd, FallsBackFromTheSoftLimitToTheHardOne)
{
    firmware.image.set_load_options(u"initrd=a");
    const auto address_within = [this](AddressLimits limits) {
        return must(load_files_from_cmdline_option(firmware.image, u"initrd=", limits)).address();
    };
    EXPECT_EQ(address_within({.soft = 0x4fff'ffff, .hard = 0x57ff'ffff}), 0x4fff'0000);
    EXPECT_EQ(address_within({.soft = 0x3fff'ffff, .hard = 0x57ff'ffff}), 0x57ff'0000);
}

TEST_F(Initrd, ManyFilesAreHandedOverInJustTheGranulesThatTheyFill)
{
    // Every file outgrows the last granule, so the buffer is taken anew time and again.
    Blob expected;
    std::u16string load_options;
    for (u8 i = 0; i < 9; ++i) {
        const std::u16string name = u"f" + std::u16string(1, u'0' + i);
        volume->add_file(name, pattern(64 * KiB + i, i));
        append(expected, pattern(64 * KiB + i, i));
        load_options += u"initrd=" + name + u" ";
    }
    firmware.image.set_load_options(load_options);
    const u64 before = allocated_bytes();

    const PageRange initrd = must(load_files_from_cmdline_option(firmware.image, u"initrd=", {}));
    EXPECT_EQ(Blob(initrd.bytes().begin(), initrd.bytes().end()), expected);
    EXPECT_EQ(initrd.address() % (64 * KiB), 0);
    EXPECT_EQ(allocated_bytes() - before, 10 * 64 * KiB);
}

TEST_F(Initrd, ABufferThatOnlyFitsBelowTheSoftLimitWithoutSpareRoomStaysThere)
{
    // Below the soft limit there is a MiB. Spare room for the second file would not fit beside the first.
    volume->add_file(u"first", pattern(400 * KiB, 1));
    volume->add_file(u"second", pattern(64 * KiB, 2));
    firmware.image.set_load_options(u"initrd=first initrd=second");
    const AddressLimits limits{.soft = Memory::default_ram.start + MiB - 1, .hard = no_address_limit};

    const PageRange initrd = must(load_files_from_cmdline_option(firmware.image, u"initrd=", limits));
    EXPECT_EQ(Blob(initrd.bytes().begin(), initrd.bytes().end()),
              joined({pattern(400 * KiB, 1), pattern(64 * KiB, 2)}));
    EXPECT_LE(initrd.address() + align_up(initrd.size(), 64 * KiB) - 1, limits.soft);
}

TEST_F(Initrd, AnyRefusalOfSpareRoomFallsBackToExactRoom)
{
    // The first two files take two granules and then four; the third outgrows them. Firmware may refuse
    // its spare room, the third AllocatePages, for reasons other than a shortage: what counts is the
    // answer to the fourth, exactly the room needed, asked for holding just the granules that hold bytes.
    const Blob small = pattern(64 * KiB + 1, 1);
    const Blob large = pattern(128 * KiB, 2);
    const auto prepare = [&] {
        start_afresh();
        volume->add_file(u"small", small);
        volume->add_file(u"large", large);
        firmware.image.set_load_options(u"initrd=small initrd=small initrd=large");
    };
    for (const EFI_STATUS status : {EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES}) {
        prepare();
        std::vector<u64> held;
        firmware.calls.before("AllocatePages", [&] { held.push_back(allocated_bytes()); });
        firmware.calls.fail("AllocatePages", status, 3);
        const PageRange initrd = must(load_files_from_cmdline_option(firmware.image, u"initrd=", {}));
        EXPECT_EQ(Blob(initrd.bytes().begin(), initrd.bytes().end()), joined({small, small, large}));
        ASSERT_EQ(held.size(), 4);
        EXPECT_EQ(held[3] - held[0], 3 * 64 * KiB);
    }

    // Nor the exact room: the exact request's status is returned.
    prepare();
    firmware.calls.fail("AllocatePages", EFI_OUT_OF_RESOURCES, 3);
    firmware.calls.fail("AllocatePages", EFI_NOT_FOUND, 4);
    EXPECT_EQ(load_files_from_cmdline_option(firmware.image, u"initrd=", {}).error(), EFI_NOT_FOUND);
    EXPECT_EQ(console(), lines({"ERROR: Failed to allocate memory for files"}));
}

TEST_F(Initrd, ADevicePathNamesAnotherVolume)
{
    firmware.add<PathFromText>().volume.add_file(u"a", "other");
    EXPECT_EQ(initrd_for(u"initrd=fs1:/a initrd=a"), blob("otherAAA"));

    start_afresh();
    firmware.add<PathFromText>();
    expect_failure(u"initrd=fs1:", "WARNING: Unexpected device path node type: (4, 2)", EFI_LOAD_ERROR);
}

TEST_F(Initrd, OneBadFileFailsTheWhole)
{
    expect_failure(u"initrd=a initrd=dir/missing", "ERROR: Failed to open file: dir\\missing", EFI_NOT_FOUND);

    volume->find(u"a")->claimed_size = 4;
    expect_failure(u"initrd=a", "ERROR: Failed to read file", EFI_END_OF_FILE);
    for (const u64 size : {GiB, UINT64_MAX}) {
        volume->find(u"a")->claimed_size = size;
        expect_failure(u"initrd=dir/b initrd=a", "ERROR: Failed to allocate memory for files",
                       EFI_OUT_OF_RESOURCES);
    }

    firmware.calls.fail("OpenVolume");
    expect_failure(u"initrd=a", "ERROR: Failed to open volume", EFI_DEVICE_ERROR);
    firmware.calls.fail("File.GetInfo");
    expect_failure(u"initrd=a", "ERROR: Failed to get file info", EFI_DEVICE_ERROR);

    firmware.handles.remove(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::guid);
    EXPECT_EQ(initrd_for(u"initrd=a"), std::nullopt);
    EXPECT_EQ(console(), lines({"ERROR: Failed to handle fs_proto"}));
}

} // namespace
} // namespace vestrel::zimg::test
