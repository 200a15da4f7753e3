// What goes into the initrd, in which order, and how it is measured.
#include <cstdio>
#include <cstring>

#include "src/boot/initrd-assembly.h"
#include "tests/firmware/disk.h"
#include "tests/firmware/platform.h"
#include "tests/src/boot/events.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::blob;
using fake::Blob;

std::string padded(std::string text)
{
    // Fills up with zero bytes: "12345" grows from 5 bytes to 8, while a size that is a multiple
    // of 4 stays.
    text.resize(align_up(text.size(), 4));
    return text;
}

using Files = std::vector<std::pair<std::string, std::string>>;

/// A "newc" archive of files in ".extra" or in one directory below it.
std::string archive(const std::string& directory, unsigned directory_mode, unsigned file_mode,
                    const Files& files)
{
    std::string text;
    // Raised before each record, so ".extra" gets 1 and the numbers have no gaps.
    unsigned inode = 0;
    const auto record = [&](const std::string& name, unsigned mode, const std::string& contents) {
        // Six characters of magic and 13 fields of eight hexadecimal digits make 110, and snprintf
        // adds a zero.
        char header[111];
        // The wide zeros each cover several fields: 16 digits for the user and the group, 32 for
        // the four device numbers. The size of the name includes its final zero.
        std::snprintf(header, sizeof header, "070701%08x%08x%016x%08x%08x%08zx%032x%08zx%08x", ++inode, mode,
                      0, 1, 0, contents.size(), 0, name.size() + 1, 0);
        // Header and name are padded as one, since the header's 110 bytes are no multiple of 4:
        // for ".extra" it is 110 + 7 = 117, padded to 120. The contents are padded on their own.
        text += padded(header + name + '\0') + padded(contents);
    };
    // A directory's record has to precede what lies in it, or unpacking would find no place for
    // the files.
    record(".extra", 040555, "");
    // Files directly in ".extra" need no second directory record.
    if (directory != ".extra")
        record(directory, 040000 | directory_mode, "");
    for (const auto& [name, contents] : files)
        record(directory + "/" + name, 0100000 | file_mode, contents);
    // The trailer is a record with a link count of 1 and a name size of 0xB, which is the ten
    // characters of the name and its zero. Its 110 + 11 = 121 bytes are padded to 124.
    return text + padded("070701" + std::string(39, '0') + "1" + std::string(55, '0') +
                         "B00000000TRAILER!!!" + '\0');
}

// The form of the archives made from the image's own sections: directly in ".extra" and readable
// by everyone.
std::string public_file(const char* name, const char* contents)
{
    return archive(".extra", 0555, 0444, {{name, contents}});
}

class Initrd : public StubTest {
protected:
    // The base class comes first, as it loads the stub. The devices follow, and the pointers are
    // set each time this runs.
    void power_on() override
    {
        StubTest::power_on();
        volume = &fake::add_boot_disk();
        tpm = &firmware.add<fake::Tpm>();
        // Makes "os.efi.extra.d" the image's own drop-in directory, which the tests fill.
        firmware.image.set_file_path(fake::DevicePath{}.file(u"\\os.efi"));
    }

    void add_addon(const std::u16string& name, const PeFile& addon)
    {
        volume->add_file(u"loader\\addons\\" + name + u".addon.efi", addon.bytes());
    }

    // An absent initrd and an empty one both come back as an empty string, so a test that has to
    // tell them apart looks at the kernel's record itself. If the kernel never ran, value() throws
    // and the test fails.
    std::string initrd_of(const PeFile& image)
    {
        EXPECT_EQ(boot(image), kernel_ran);
        const Blob initrd = kernel.received.value().initrd.value_or(Blob{});
        return {initrd.begin(), initrd.end()};
    }

    /// Makes the measurement that follows the first `count` fail.
    void fail_measurement_after(size_t count)
    {
        // The call to fail is counted from one, so a count of 0 hits the very next measurement.
        firmware.calls.fail("Tcg2.HashLogExtendEvent", EFI_DEVICE_ERROR, count + 1);
    }

    fake::Volume* volume = nullptr;
    fake::Tpm* tpm = nullptr;
};

TEST_F(Initrd, NoPartMeansNoInitrdAndOneIsNotCopied)
{
    ASSERT_EQ(boot(unified_file()), kernel_ran);
    EXPECT_EQ(kernel.received->initrd, std::nullopt);

    // The hook runs while the kernel does. Any pages for a joined initrd would show up as a second
    // allocation.
    kernel.while_running = [&] { EXPECT_THAT(firmware.memory.allocated_pages(), SizeIs(1)); };
    // A lone part is not padded either: its 5 bytes arrive as 5.
    EXPECT_EQ(initrd_of(unified_file().add(".initrd", "12345")), "12345");
}

TEST_F(Initrd, EveryPartHasItsPlaceAndItsMeasurement)
{
    firmware.add<fake::OfferedInitrd>(blob("previous"));
    add_addon(u"a", PeFile{}.add(".ucode", "uA").add(".initrd", "iA"));
    add_addon(u"b", PeFile{}.add(".ucode", "uB").add(".initrd", "i"));
    // Each file holds its own name, so contents that ended up in the wrong record would be
    // noticed.
    for (const auto* name : {u"b.cred", u"a.cred", u"C.CRED", u"x.raw", u"x.confext.raw"})
        volume->add_file(std::u16string{u"os.efi.extra.d\\"} + name, fake::narrow(name));
    // An empty file still gets a record, and its archive is measured like the others.
    volume->add_file(u"loader\\credentials\\empty.cred", "");
    volume->add_file(u"loader\\extensions\\g.raw", "sys");
    volume->add_file(u"loader\\extensions\\g.confext.raw", "conf");
    const PeFile image = unified_file()
                             .add(".initrd", "12345")
                             .add(".ucode", "u")
                             .add(".osrel", "ID=a")
                             .add(".pcrpkey", "key")
                             .add(".profile", "ID=p")
                             .add(".pcrsig", "{}");

    // In the order of the initrd, which is not that of the measurements: the event lists below
    // pick archives by their index here.
    const std::string sidecars[] = {
        archive(".extra/credentials", 0500, 0400,
                {{"C.CRED", "C.CRED"}, {"a.cred", "a.cred"}, {"b.cred", "b.cred"}}),
        archive(".extra/global_credentials", 0500, 0400, {{"empty.cred", ""}}),
        archive(".extra/sysext", 0555, 0444, {{"x.raw", "x.raw"}}),
        archive(".extra/global_sysext", 0555, 0444, {{"g.raw", "sys"}}),
        archive(".extra/confext", 0555, 0444, {{"x.confext.raw", "x.confext.raw"}}),
        archive(".extra/global_confext", 0555, 0444, {{"g.confext.raw", "conf"}}),
    };
    // Microcode has to lead, as Linux looks for it at the very start of the initrd. The addons'
    // microcode comes in reverse order, the last addon first, and the image's own follows. The
    // initrd offered before comes next, then the image's.
    std::string expected = padded("uB") + padded("uA") + padded("u") + "previous" + padded("12345");
    for (const std::string& sidecar : sidecars)
        expected += sidecar;
    // The addons' initrds close the list, in the order of the addons' names, unlike their
    // microcode.
    expected += public_file("tpm2-pcr-signature.json", "{}") + public_file("tpm2-pcr-public-key.pem", "key") +
                public_file("os-release", "ID=a") + public_file("profile", "ID=p") + padded("iA") +
                padded("i");

    // By now the parts are gone: what is left in the pool is the kernel's device path and the initrd service.
    kernel.while_running = [&] { EXPECT_THAT(firmware.memory.pool(), SizeIs(2)); };
    EXPECT_EQ(initrd_of(image), expected);
    // Credentials and configuration extensions are measured before the addons' parts. The data is
    // what the addon holds, without padding: "uB" is measured as 2 bytes though it takes 4 in the
    // initrd. The archives made from the image's sections have no event here.
    EXPECT_THAT(events_in(*tpm, 12),
                ElementsAre(ipl_event(12, blob(sidecars[0]), u"Credentials initrd"),
                            ipl_event(12, blob(sidecars[1]), u"Global credentials initrd"),
                            ipl_event(12, blob(sidecars[4]), u"Configuration extension initrd"),
                            ipl_event(12, blob(sidecars[5]), u"Global configuration extension initrd"),
                            tagged_event(12, blob("uB"), 0xdac08e1a, u"b.addon.efi"),
                            tagged_event(12, blob("uA"), 0xdac08e1a, u"a.addon.efi"),
                            tagged_event(12, blob("iA"), 0x49dffe0f, u"a.addon.efi"),
                            tagged_event(12, blob("i"), 0x49dffe0f, u"b.addon.efi")));
    // System extensions go into a register of their own, so adding one leaves PCR 12 as it was.
    EXPECT_THAT(events_in(*tpm, 13),
                ElementsAre(ipl_event(13, blob(sidecars[2]), u"System extension initrd"),
                            ipl_event(13, blob(sidecars[3]), u"Global system extension initrd")));
    EXPECT_EQ(variable(u"StubPcrKernelParameters"), "12");
    EXPECT_EQ(variable(u"StubPcrInitRDSysExts"), "13");
    EXPECT_EQ(variable(u"StubPcrInitRDConfExts"), "12");
}

TEST_F(Initrd, SecretsComeLastAndLeaveNoCopyBehind)
{
    // The boot secret asserted below is made with a random number source in the machine.
    firmware.add<fake::Rng>();
    volume->add_file(u"os.efi.extra.d\\x.cred", "hello");
    const std::string initrd = initrd_of(unified_file().add(".initrd", "12345").add(".osrel", "ID=a\n"));
    // The parts are 8 bytes for the padded ".initrd", 520 for the credential's archive, 380 for
    // the one with os-release and 408 for the secret's: 1316 in all.
    ASSERT_EQ(initrd.size(), 1316);
    // The only event in PCR 12 is the credential's archive of 120 + 132 + 136 + 8 + 124 = 520
    // bytes, so the secret itself is not measured there.
    ASSERT_THAT(events_in(*tpm, 12), ElementsAre(Field(&fake::Measurement::data, SizeIs(520))));

    // The secret's 32 bytes lie right before the trailer of 124 bytes that ends the initrd, so
    // they start at 1316 - 156 = 1160.
    const std::string secret = initrd.substr(initrd.size() - 124 - 32, 32);
    // Rebuilding the archive around the extracted bytes checks its name, its place at the end and
    // its mode, which lets only the owner read it.
    EXPECT_THAT(initrd, EndsWith(archive(".extra", 0555, 0400, {{"boot-secret", secret}})));
    EXPECT_FALSE(firmware.memory.freed_memory_held(blob(secret)));
    // A credential is as private as the secret: none of its copies may outlive the boot either.
    EXPECT_FALSE(firmware.memory.freed_memory_held(blob("hello")));
}

TEST_F(Initrd, ManyCredentialsRegrowTheArchiveAndLeaveNoCopyBehind)
{
    // Every size up to a few records' worth, so that the archive regrows many times. With room that grows
    // by half again, a first file of 669 bytes makes one record end exactly where the room for it and the
    // trailer does, and another overshoot that room by four bytes.
    Files credentials;
    for (size_t i = 0; i <= 600; ++i) {
        char name[16];
        // Three digits make the order of names that of the numbers, so the list can serve as the
        // expected order without sorting.
        std::snprintf(name, sizeof name, "%03zu.cred", i);
        std::string contents = "credential " + std::string(name);
        // Cuts short or fills up: file 1 is empty, file 2 holds one byte, and file 600 holds 599.
        contents.resize(i == 0 ? 669 : i - 1, '#');
        credentials.emplace_back(name, contents);
        volume->add_file(u"loader\\credentials\\" + std::u16string(name, name + std::strlen(name)), contents);
    }
    EXPECT_EQ(initrd_of(unified_file()), archive(".extra/global_credentials", 0500, 0400, credentials));
    // Looks for the text that the contents of file 12 and all later ones start with, so a buffer
    // given up by any regrowth would be found unless it was wiped.
    EXPECT_FALSE(firmware.memory.freed_memory_held(blob("credential ")));
}

TEST_F(Initrd, AFileThatCannotBeReadIsLeftOutOfItsArchive)
{
    // The two files fail at different points: the first cannot be opened, the second claims a
    // gibibyte that memory cannot supply. Neither keeps the third from being packed.
    volume->add_file(u"loader\\credentials\\a.cred", "a").open_status = EFI_ACCESS_DENIED;
    volume->add_file(u"loader\\credentials\\b.cred", "b").claimed_size = GiB;
    volume->add_file(u"loader\\credentials\\c.cred", "c");
    // The files left out leave no trace, not even a gap in the inode numbers.
    EXPECT_EQ(initrd_of(unified_file()), archive(".extra/global_credentials", 0500, 0400, {{"c.cred", "c"}}));
    EXPECT_THAT(logged(), ElementsAre("Failed to read a.cred, ignoring: Access denied",
                                      "Failed to read b.cred, ignoring: Out of resources", kernel_returned));
}

TEST_F(Initrd, ADropInWhoseNameIsAPathStaysOutOfTheInitrd)
{
    // The volume is as its file system driver lists it, and a crafted one can list anything.
    volume->add_file(u"loader\\extensions\\1.raw", "up").name = u"/../../usr/lib/extensions/x.raw";
    // The first name uses slashes and this one backslashes, since either could act as a separator.
    // Only the listed name is changed, after the file was added under a plain one.
    volume->add_file(u"loader\\extensions\\2.raw", "back").name = u"up\\..\\..\\y.raw";
    volume->add_file(u"loader\\extensions\\g.raw", "sys");
    EXPECT_EQ(initrd_of(unified_file()), archive(".extra/global_sysext", 0555, 0444, {{"g.raw", "sys"}}));
    EXPECT_THAT(logged(),
                ElementsAre("File name '/../../usr/lib/extensions/x.raw' holds a path separator, ignoring.",
                            "File name 'up\\..\\..\\y.raw' holds a path separator, ignoring.",
                            kernel_returned));
}

TEST_F(Initrd, PartsTooLargeForMemoryAreLeftOut)
{
    firmware.memory.pool_limit = 0x10000;
    // One byte more than the pool's limit, so there can be no buffer for it.
    firmware.add<fake::OfferedInitrd>(Blob(0x10001));
    const std::string half(0x8000, 'x');
    // Two halves of 0x8000 bytes make up the whole limit of 0x10000, and the records' headers push
    // the archive over it.
    volume->add_file(u"loader\\credentials\\a.cred", half);
    volume->add_file(u"loader\\credentials\\b.cred", half);
    volume->add_file(u"loader\\extensions\\a.raw", half);
    volume->add_file(u"loader\\extensions\\b.raw", "fits, if not twice over");

    // The credentials' archive is dropped as a whole, including a.cred, which had fitted. The next
    // archive starts afresh and is not affected.
    EXPECT_EQ(initrd_of(unified_file()), archive(".extra/global_sysext", 0555, 0444,
                                                 {{"a.raw", half}, {"b.raw", "fits, if not twice over"}}));
    EXPECT_THAT(logged(), ElementsAre("Failed to read previously registered initrd, ignoring.",
                                      "Failed to pack cpio file b.cred: Out of resources", kernel_returned));
}

TEST_F(Initrd, AnArchiveRegrowsToTheExactSizeWhereNoMoreFits)
{
    // Room for the second record would be half as much again as the first one's, which the pool refuses.
    firmware.memory.pool_limit = 0xa000;
    // Half as much again as 0x8000 is 0xc000, over the limit of 0xa000. The exact archive needs
    // 33440 bytes, which is below the limit's 40960.
    const std::string large(0x8000, 'x');
    volume->add_file(u"loader\\credentials\\a.cred", large);
    volume->add_file(u"loader\\credentials\\b.cred", "b");
    // Compared as a plain condition, so a failure does not print two strings of over 32 KiB.
    EXPECT_TRUE(initrd_of(unified_file()) ==
                archive(".extra/global_credentials", 0500, 0400, {{"a.cred", large}, {"b.cred", "b"}}));
    // The refused larger allocation is not logged, since the exact one that follows succeeds.
    EXPECT_THAT(logged(), ElementsAre(kernel_returned));
}

TEST_F(Initrd, PartsThatCanBeReadButNotJoinedAreLeftOutUnmeasured)
{
    // The pages hold the image's own part and one of these, but not two.
    firmware.memory.set_map({{fake::Memory::default_ram.start, MiB / EFI_PAGE_SIZE}});
    // Two of these take 1200 KiB, more than the 1024 KiB in the map. The size is a multiple of 4,
    // as are those of "own." and "last", so no padding appears in the expected initrd.
    const std::string large(600 * KiB, 'x');
    add_addon(u"a", PeFile{}.add(".ucode", large));
    add_addon(u"b", PeFile{}.add(".initrd", large));
    add_addon(u"c", PeFile{}.add(".initrd", "last"));
    firmware.add<fake::OfferedInitrd>(blob(large));
    volume->add_file(u"os.efi.extra.d\\large.raw", large);
    volume->add_file(u"loader\\extensions\\a.raw", "a");

    const std::string extension = archive(".extra/global_sysext", 0555, 0444, {{"a.raw", "a"}});
    // The first large part, addon a's microcode, takes the room, and the later large ones are left
    // out. The small parts behind them still get in, so one failure does not end the gathering.
    EXPECT_TRUE(initrd_of(unified_file().add(".initrd", "own.")) == large + "own." + extension + "last");
    EXPECT_THAT(logged(),
                ElementsAre("Failed to read b.addon.efi, ignoring: Out of resources",
                            "Failed to read previously registered initrd, ignoring.",
                            "Failed to pack cpio file large.raw: Out of resources", kernel_returned));
    // There is no event for addon b or for large.raw: a register must not record what the kernel
    // never receives.
    EXPECT_THAT(events_in(*tpm, 12), ElementsAre(Field(&fake::Measurement::data, SizeIs(large.size())),
                                                 tagged_event(12, blob("last"), 0x49dffe0f, u"c.addon.efi")));
    EXPECT_THAT(events_in(*tpm, 13),
                ElementsAre(ipl_event(13, blob(extension), u"Global system extension initrd")));
}

TEST_F(Initrd, ALonePartNeedsNoRoomForACopy)
{
    // Sixteen pages are 64 KiB, far less than the initrd of 1 MiB, so the boot succeeds only if
    // the offered data is passed on where it lies.
    firmware.memory.set_map({{fake::Memory::default_ram.start, 16}});
    firmware.add<fake::OfferedInitrd>(Blob(MiB));
    EXPECT_EQ(initrd_of(unified_file()).size(), MiB);
}

TEST_F(Initrd, WhatCannotBeMeasuredIsNotHandedOver)
{
    volume->add_file(u"loader\\credentials\\a.cred", "a");
    // Contents of four bytes, such as "uco1" and "ini1", need no padding and show which addon each
    // came from.
    for (const auto* name : {u"1", u"2", u"3"})
        add_addon(
            name,
            PeFile{}.add(".initrd", "ini" + fake::narrow(name)).add(".ucode", "uco" + fake::narrow(name)));
    // After the two events of ".linux": the archive, the second microcode and the second initrd.
    for (const size_t earlier : {2, 4, 6})
        fail_measurement_after(earlier);

    // Events 3, 5 and 7 fail. Event 4 is uco3, as microcode goes in reverse, and event 5 is uco2,
    // whose failure also keeps out uco1. Event 6 is ini1, and the failure of event 7, ini2, keeps
    // out ini3. Each kind therefore stops at its first failure, and the parts behind it are
    // dropped without a message.
    EXPECT_EQ(initrd_of(unified_file()), "uco3ini1");
    EXPECT_THAT(
        logged(),
        ElementsAre("Unable to add cpio TPM measurement for PCR 12 (Global credentials initrd): Device error",
                    "Unable to extend PCR 12 with UCODE addon '2.addon.efi': Device error",
                    "Unable to extend PCR 12 with INITRD addon '2.addon.efi': Device error",
                    kernel_returned));
}

TEST_F(Initrd, ARegisterIsAnnouncedOnlyIfEveryMeasurementIntoItWasMade)
{
    firmware.image.set_load_options(u"quiet");
    // Both files lie in the shared directories, so the archives for the image's own drop-ins stay
    // empty.
    volume->add_file(u"loader\\credentials\\a.cred", "a");
    volume->add_file(u"loader\\extensions\\a.raw", "a");
    initrd_of(unified_file());
    EXPECT_EQ(variable(u"StubPcrKernelImage"), "11");
    // An archive that stayed empty counts as not measured.
    for (const auto* name : {u"StubPcrKernelParameters", u"StubPcrInitRDSysExts", u"StubPcrInitRDConfExts"})
        EXPECT_EQ(variable(name), std::nullopt);

    firmware.reboot();
    // Gives the image a credential of its own, so that archive is no longer empty.
    volume->add_file(u"os.efi.extra.d\\a.cred", "a");
    add_addon(u"a", PeFile{}.add(".initrd", "i"));
    // Hits the first and the seventh measurement. The first is one of the kernel image's events,
    // which costs StubPcrKernelImage its announcement.
    for (const size_t earlier : {0, 6})
        fail_measurement_after(earlier);
    initrd_of(unified_file());
    // Proves that the seventh measurement was the addon's initrd. Should the number of earlier
    // events change, this fails instead of letting the test pass for another reason.
    EXPECT_THAT(logged(), Contains(HasSubstr("INITRD addon")));
    EXPECT_EQ(variable(u"StubPcrKernelImage"), std::nullopt);
    EXPECT_EQ(variable(u"StubPcrKernelParameters"), std::nullopt);
}

TEST_F(Initrd, TheAssemblysStepsRunOnceEachInTheirOrder)
{
    const UnifiedSections sections{};
    MeasurementFlags measured;
    // The position in this array is the step's number, which the orders below refer to.
    const std::function<void(InitrdAssembly&)> steps[] = {
        [&](InitrdAssembly& assembly) { assembly.gather_parts(sections, {}); },
        [&](InitrdAssembly& assembly) { assembly.generate_sidecar_initrds(firmware.image, measured); },
        [&](InitrdAssembly& assembly) { assembly.measure_and_append_parts(measured.parameters); },
        [&](InitrdAssembly& assembly) { std::ignore = assembly.combine_initrds(); },
    };
    const auto run_steps = [&](std::initializer_list<size_t> order) {
        // Every order gets a fresh machine, so a halt or a logged assertion from one run cannot
        // affect the next.
        start_afresh();
        return firmware.run([&] {
            InitrdAssembly assembly{{}, {}};
            for (const size_t step : order)
                steps[step](assembly);
            return EFI_SUCCESS;
        });
    };

    EXPECT_EQ(run_steps({0, 1, 2, 3}), fake::returned(EFI_SUCCESS));
    // The last step of each is the wrong one: one left out, one run again.
    for (const auto order : {std::initializer_list<size_t>{1}, {0, 2}, {0, 1, 3}, {0, 0}, {0, 1, 2, 3, 3}}) {
        // {0, 2} leaves out the sidecars, for example, and {0, 0} gathers twice. Each ends in a
        // halt, not in an error that a caller could overlook.
        EXPECT_EQ(run_steps(order), fake::halted);
        // A halt alone could have another cause; the text shows that the check of the order
        // stopped the run.
        EXPECT_THAT(firmware.console.text(), HasSubstr("Assertion 'step == next_step_' failed"));
    }
}

} // namespace
} // namespace vestrel::stub
