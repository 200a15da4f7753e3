// Which addons are loaded, who vouches for them, and what they contribute.
#include "src/boot/addons.h"

#include "src/boot/device-path-util.h"
#include "src/boot/secure-boot.h"
#include "tests/firmware/security.h"
#include "tests/firmware/volume.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;

// Puts addon files on a fake volume, has the stub load them, and compares the joined command line,
// the lists of sections and the log with what is expected. Most tests fill the directory dir
// through add and saying, then call load or loaded_text, which run load_addons on it. Two go other
// ways: one calls the shim validator directly, and the last boots a whole unified image to see the
// global and the image's own directories together. Faults are injected through hooks on firmware
// calls, which have to be in place before the load.
class Addon : public StubTest {
protected:
    void power_on() override
    {
        StubTest::power_on();
        volume = &firmware.add<fake::Volume>();
    }

    // The prefix must match the directory that load passes on, or the addon is not found.
    void add(const std::u16string& name, const PeFile& addon)
    {
        volume->add_file(u"dir\\" + name, addon.bytes());
    }
    // The smallest addon that contributes something; tests chain add to give it more sections.
    static PeFile saying(std::string_view text) { return PeFile{}.add(".cmdline", text); }

    // A null release becomes an empty string, with which .uname sections are not compared at all.
    Result<> load(Addons& addons, const char* release = nullptr)
    {
        return load_addons(firmware.image.handle, firmware.image, u"\\dir",
                           release ? str8_dup_n(release) : String8{}, addons);
    }

    // Expects success even where addons are refused, because skipping one is not an error of the
    // directory.
    std::string loaded_text(const char* release = nullptr)
    {
        Addons addons;
        EXPECT_OK(load(addons, release));
        return fake::narrow(addons.command_line);
    }

    // Gives "name=contents" for each entry in list order, so that one matcher checks order, origin
    // and data.
    static std::vector<std::string> describe(const Vector<NamedAddon>& list)
    {
        std::vector<std::string> entries;
        for (const NamedAddon& addon : list)
            entries.push_back(fake::narrow(addon.file_name) + "=" + std::string{text_in(addon.blob)});
        return entries;
    }

    fake::Volume* volume = nullptr;
};

// The files are added out of order, and the results still follow the names. The command lines
// "b\n" and " a" show that surrounding white space is trimmed before they are joined by one space.
// The suffix matches in capitals too, while the .bak file is passed over without a message.
TEST_F(Addon, EachSectionIsCopiedOutInTheOrderOfTheNames)
{
    add(u"b.addon.efi", saying("b\n").add(".initrd", "i2").add(".dtb", "d2"));
    add(u"A.ADDON.EFI", saying(" a").add(".ucode", "u1").add(".initrd", "i1"));
    add(u"c.addon.efi.bak", saying("c"));

    Addons addons;
    ASSERT_OK(load(addons));
    EXPECT_EQ(fake::narrow(addons.command_line), "a b");
    EXPECT_THAT(describe(addons.initrds), ElementsAre("A.ADDON.EFI=i1", "b.addon.efi=i2"));
    EXPECT_THAT(describe(addons.ucodes), ElementsAre("A.ADDON.EFI=u1"));
    EXPECT_THAT(describe(addons.devicetrees), ElementsAre("b.addon.efi=d2"));
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(Addon, OneThatDoesNotBelongIsReportedAndSkipped)
{
    // Some of the messages expected below may be logged only at a detailed level, so the test lets
    // all levels up to debug through.
    log_max_level = LogLevel::debug;
    PeFile foreign = saying("foreign");
    foreign.header.FileHeader.Machine = 0x8664;
    volume->add_file(u"dir\\1.addon.efi", "no image");
    add(u"2.addon.efi", foreign);
    add(u"3.addon.efi", PeFile{}.add(".osrel", "ID=a"));
    add(u"4.addon.efi", saying("uki").add(".linux", "kernel"));
    add(u"5.addon.efi", saying("other").add(".uname", "6.2"));
    add(u"6.addon.efi", saying("good"));
    // A crafted file system can list a name that reads as a path.
    volume->add_file(u"dir\\7.addon.efi", saying("climbed").bytes()).name = u"up/7.addon.efi";

    // Only the sixth addon is fit for use. The message about the seventh comes first in the log,
    // because names are checked while the directory is listed, before any addon is loaded.
    EXPECT_EQ(loaded_text("6.1"), "good");
    EXPECT_THAT(
        logged(),
        ElementsAre(
            "File name 'up/7.addon.efi' holds a path separator, ignoring.",
            "Failed to read '1.addon.efi' from '\\dir\\1.addon.efi', ignoring: Unsupported",
            "Unable to locate embedded .cmdline/.dtb/.dtbauto/.efifw/.initrd/.ucode sections in \\dir\\2.addon.efi, ignoring: Load error",
            "No applicable .cmdline/.dtb/.dtbauto/.initrd/.ucode sections found in \\dir\\3.addon.efi, ignoring.",
            "\\dir\\4.addon.efi is a UKI, not an addon, ignoring.",
            ".uname mismatch between \\dir\\5.addon.efi and UKI, ignoring"));
}

// Against release 6.1.2, the addon's "6.1" matches because only its three bytes are compared.
// "6.1" with a NUL does not, as its fourth byte meets a dot, and "6.1.20" fails at the last byte.
// Against 6.1, the NUL meets the release's own terminator and matches.
TEST_F(Addon, TheReleaseIsComparedOverTheAddonsOwnLength)
{
    add(u"1.addon.efi", saying("prefix").add(".uname", "6.1"));
    // The explicit length of 4 keeps the NUL, which a plain literal would drop.
    add(u"2.addon.efi", saying("terminated").add(".uname", std::string_view{"6.1\0", 4}));
    add(u"3.addon.efi", saying("longer").add(".uname", "6.1.20"));
    EXPECT_EQ(loaded_text("6.1.2"), "prefix");
    EXPECT_EQ(loaded_text("6.1"), "prefix terminated");
    EXPECT_EQ(loaded_text(), "prefix terminated longer");
}

// The limit must let the image load and then stop its sections from being copied. It therefore
// drops to 0x4000 once an image is loaded, below the 0x8000 bytes of the initrd, and goes back up
// before each LoadImage. The .dtb is small enough to fit, yet must not be kept either: an addon
// counts whole or not at all.
TEST_F(Addon, OneTooLargeForMemoryContributesNothing)
{
    add(u"1.addon.efi", saying("large").add(".dtb", "d").add(".initrd", Blob(0x8000)));
    add(u"2.addon.efi", saying("small"));
    firmware.calls.before("HandleProtocol", [&] {
        firmware.memory.pool_limit = firmware.images.loaded.empty() ? MiB : 0x4000;
    });
    firmware.calls.before("LoadImage", [&] { firmware.memory.pool_limit = MiB; });

    Addons addons;
    ASSERT_OK(load(addons));
    EXPECT_EQ(fake::narrow(addons.command_line), "small");
    EXPECT_TRUE(addons.devicetrees.empty());
    EXPECT_THAT(
        logged(),
        ElementsAre("Failed to read '1.addon.efi' from '\\dir\\1.addon.efi', ignoring: Out of resources"));
}

// Unlike an unfit addon, such an error is returned to the caller, and the third addon is never
// reached. What the first one gave stays in addons.
TEST_F(Addon, AnErrorThatEndsTheDirectoryKeepsWhatCameBeforeIt)
{
    // The device path for the second addon is asked for once the first is unloaded; its loaded image once
    // it is loaded itself.
    const struct {
        const char* failing_after;
        const char* message;
    } cases[] = {{"UnloadImage", "Error making device path for \\dir\\2.addon.efi: Unsupported"},
                 {"LoadImage", "Failed to find protocol in \\dir\\2.addon.efi: Unsupported"}};

    for (const auto& [failing_after, message] : cases) {
        SCOPED_TRACE(failing_after);
        start_afresh();
        add(u"1.addon.efi", saying("a").add(".initrd", "i1"));
        add(u"2.addon.efi", saying("b").add(".initrd", "i2"));
        add(u"3.addon.efi", saying("c"));
        // Declared inside the loop, so that the count starts at zero for each case.
        size_t seen = 0;
        firmware.calls.before(failing_after, [&, failing_after] {
            // The second addon begins after the first UnloadImage, but with the second LoadImage,
            // hence 1 or 2.
            const size_t second = std::string_view{failing_after} == "LoadImage" ? 2 : 1;
            if (++seen == second)
                firmware.calls.fail("HandleProtocol", EFI_UNSUPPORTED, 1);
        });

        Addons addons;
        // The entries are checked although load failed: callers may use what was gathered before
        // the error.
        EXPECT_EQ(load(addons).error(), EFI_UNSUPPORTED);
        EXPECT_EQ(fake::narrow(addons.command_line), "a");
        EXPECT_THAT(describe(addons.initrds), ElementsAre("1.addon.efi=i1"));
        EXPECT_THAT(logged(), ElementsAre(message));
    }
}

// The firmware's policy accepts one addon and shim's lock another, so the command line tells who
// was asked. Shim's word counts in the first case alone. In the second its image loader is
// present, and in the third Secure Boot is off, which leaves the firmware's own policy to decide.
TEST_F(Addon, ShimsLockVouchesOnlyUnderSecureBootAndWithoutItsImageLoader)
{
    const struct {
        bool secure_boot, image_loader;
        const char* accepted;
    } cases[] = {{true, false, "firmware shim"}, {true, true, "firmware"}, {false, false, "firmware"}};
    // Compares the whole file with a freshly built addon, so that each verifier trusts exactly one
    // of the three.
    const auto only = [](const char* text) {
        return [=](Bytes file) { return std::ranges::equal(file, saying(text).bytes()); };
    };

    for (const auto& [secure_boot, image_loader, accepted] : cases) {
        start_afresh();
        firmware.variables.set_secure_boot(secure_boot);
        auto& policy = firmware.add<fake::SecurityPolicy>();
        policy.trusts = only("firmware");
        policy.refusal = EFI_SECURITY_VIOLATION;
        firmware.add<fake::ShimLock>().trusts = only("shim");
        if (image_loader)
            firmware.add<fake::ShimImageLoader>();
        add(u"1.addon.efi", saying("firmware"));
        add(u"2.addon.efi", saying("nobody"));
        add(u"3.addon.efi", saying("shim"));

        EXPECT_EQ(loaded_text(), accepted);
        // No one trusts the second addon, so it is refused in all three cases.
        EXPECT_THAT(
            logged(),
            Contains("Failed to read '2.addon.efi' from '\\dir\\2.addon.efi', ignoring: Security violation"));
        // The stub may hook the policy for the time of a load, but must have taken the hook out
        // again by the end.
        EXPECT_FALSE(policy.is_hooked());
    }
}

// The last argument, the file's contents, is empty, so the validator has to read the file through
// the device path before it asks shim. A missing file or a null path counts as refused.
TEST_F(Addon, GivenOnlyAPathShimIsShownTheFile)
{
    volume->add_file(u"good", "good");
    volume->add_file(u"bad", "bad");
    firmware.add<fake::ShimLock>().trusts = [](Bytes file) { return text_in(file) == "good"; };
    const fake::DevicePath device{firmware.handles.find<EFI_DEVICE_PATH>(volume->handle)};
    EXPECT_TRUE(shim_verify_validator(nullptr, device.file(u"good").get(), {}));
    EXPECT_FALSE(shim_verify_validator(nullptr, device.file(u"bad").get(), {}));
    EXPECT_FALSE(shim_verify_validator(nullptr, device.file(u"missing").get(), {}));
    EXPECT_FALSE(shim_verify_validator(nullptr, nullptr, {}));
}

TEST_F(Addon, GlobalOnesComeFirstAndAFailingDirectoryCostsOnlyItsOwn)
{
    // The +1 is not part of the name that the addon directory is derived from: \os+1.efi leads to
    // os.efi.extra.d.
    firmware.image.set_file_path(fake::DevicePath{}.file(u"\\os+1.efi"));
    volume->add_file(u"loader\\addons\\z.addon.efi", saying("global").bytes());
    volume->add_file(u"os.efi.extra.d\\a.addon.efi", saying("own").add(".uname", "6.1").bytes());
    volume->add_file(u"os.efi.extra.d\\b.addon.efi", saying("other").add(".uname", "6.2").bytes());
    ASSERT_EQ(boot(unified_file().add(".uname", "6.1")), kernel_ran);
    // The global addon comes first, and b is left out because its 6.2 differs from the image's
    // 6.1.
    EXPECT_EQ(kernel.received->command_line, u"global own");

    firmware.reboot();
    // Opening the global directory now fails. That is logged twice, by the directory reader and by
    // its caller, and the boot goes on with the image's own addons.
    volume->find(u"loader\\addons")->open_status = EFI_VOLUME_CORRUPTED;
    ASSERT_EQ(boot(), kernel_ran);
    EXPECT_EQ(kernel.received->command_line, u"own");
    EXPECT_THAT(logged(), IsSupersetOf({"Failed to open addons directory '\\loader\\addons': Volume corrupt",
                                        "Error loading global addons, ignoring: Volume corrupt"}));
}

} // namespace
} // namespace vestrel::stub
