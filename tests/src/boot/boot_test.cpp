// Whole boots: the order of the steps, the ways in which one ends early, and a failure at every call.
#include "efi/include/handoff.h"
#include "src/boot/devicetree.h"
#include "tests/firmware/display.h"
#include "tests/firmware/platform.h"
#include "tests/src/boot/events.h"
#include "tests/src/boot/fixture.h"
#include "tests/src/boot/full_machine.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::blob;
using fake::Blob;

class Boot : public StubTest {
protected:
    const fake::Tpm& tpm() const
    {
        return static_cast<fake::Tpm&>(*firmware.handles.find<EFI_TCG2_PROTOCOL>());
    }

    /// "PCR description" for each of the TPM's events.
    std::vector<std::string> events() const
    {
        std::vector<std::string> lines;
        for (const auto& [pcr, type, data, event] : tpm().measurements) {
            const size_t tag_size = type == EV_EVENT_TAG ? sizeof(TCG_PCClientTaggedEvent) : 0;
            lines.push_back(std::to_string(pcr) + " " +
                            fake::narrow(str16_from_bytes(Bytes{event}.subspan(tag_size))));
        }
        return lines;
    }

    std::string installed_devicetree() const
    {
        const void* table = firmware.system_table.find_config_table(EFI_DTB_TABLE_GUID);
        return table ? std::string{devicetree_get_compatible(table).value()} : "none";
    }

    /// What a full boot must keep to, whichever call fails.
    void check_full_boot(bool under_shim);
};

TEST_F(Boot, TakesEveryStepInItsOrder)
{
    furnish(firmware);
    const auto& screen =
        static_cast<fake::ConsoleControl&>(*firmware.handles.find<EFI_CONSOLE_CONTROL_PROTOCOL>());
    kernel.while_running = [&] {
        EXPECT_EQ(installed_devicetree(), "addon-auto");
        EXPECT_EQ(screen.screen_mode, ScreenMode::graphics);
        EXPECT_THAT(firmware.clock.stalls, IsEmpty());
    };
    ASSERT_EQ(boot(full_image()), kernel_ran);

    std::vector<std::string> expected{"12 1"};
    for (const char* name : {".linux", ".osrel", ".cmdline", ".initrd", ".ucode", ".splash", ".dtb", ".uname",
                             ".sbat", ".pcrpkey", ".profile", ".dtbauto", ".hwids", ".efifw"})
        expected.insert(expected.end(), 2, std::string{"11 "} + name);
    expected.insert(expected.end(),
                    {"12 passed", "12 addon", "12 extra", "1 smbios:type11", "1 smbios:type1",
                     "1 smbios:type2", "12 a.addon.efi", "12 Credentials initrd",
                     "12 Global credentials initrd", "13 System extension initrd",
                     "13 Global system extension initrd", "12 Configuration extension initrd",
                     "12 Global configuration extension initrd", "12 a.addon.efi", "12 a.addon.efi"});
    EXPECT_EQ(events(), expected);
    EXPECT_THAT(tpm().measurements, IsSupersetOf({tagged_event(12, fake::utf16_blob(u"1"), 0x13aed6db, u"1"),
                                                  ipl_event(11, blob(bytes_of(".profile")), u".profile"),
                                                  ipl_event(11, blob("ID=second"), u".profile"),
                                                  tagged_event(12, devicetree_blob({"addon-auto"}),
                                                               0x6c46f751, u"a.addon.efi")}));

    EXPECT_EQ(kernel.received->command_line, u"passed addon extra console=hvc0 console=tty0");
    EXPECT_EQ(installed_devicetree(), "none");
    EXPECT_EQ(screen.screen_mode, ScreenMode::text);
    EXPECT_THAT(logged(), ElementsAre(kernel_returned));
    EXPECT_THAT(firmware.clock.stalls, ElementsAre(2'500'000));
}

TEST_F(Boot, EndsEarlyWithNothingMeasuredIfThereIsNoKernelToStart)
{
    PeFile foreign = unified_file();
    foreign.header.FileHeader.Machine = 0;
    const struct {
        PeFile image;
        const char16_t* options;
        EFI_STATUS status;
        const char* line;
    } cases[] = {
        {foreign, u"a", EFI_LOAD_ERROR, "@find_sections: Unable to locate PE section table: Load error\n"},
        {unified_file().add(".profile", "a"), u"@1 a", EFI_NOT_FOUND,
         "@find_sections: Unable to locate embedded per-profile PE sections: Not found\n"},
        {PeFile{}.add(".osrel", "a").add(".profile", "a").add(".profile", "b").add(".linux", "b's"), u"a",
         EFI_NOT_FOUND, "@find_sections: Image lacks .linux section.\n"},
    };
    for (const auto& [image, options, status, line] : cases) {
        start_afresh();
        firmware.add<fake::Tpm>();
        firmware.image.set_load_options(options);
        EXPECT_EQ(boot(image), fake::returned(status));
        EXPECT_THAT(firmware.console.text(), EndsWith(line));
        EXPECT_THAT(events(), IsEmpty());
        EXPECT_THAT(firmware.clock.stalls, ElementsAre(2'500'000));
    }
}

TEST_F(Boot, TheOemStringNamesTheLogLevelExactly)
{
    const std::pair<std::string, LogLevel> cases[] = {
        {"debug", LogLevel::debug}, {"emerg", LogLevel::emerg}, {"warning", LogLevel::warning},
        {"DEBUG", LogLevel::info},  {"7", LogLevel::info},      {"debug ", LogLevel::info}};
    for (const auto& [name, level] : cases) {
        start_afresh();
        add_identity(firmware, "io.vestrel.boot.loglevel=" + name);
        ASSERT_EQ(boot(unified_file()), kernel_ran);
        EXPECT_EQ(log_max_level, level);
        EXPECT_THAT(
            logged(),
            Contains("Failed to parse log level '" + name + "', ignoring.").Times(level == LogLevel::info));
    }
}

TEST_F(Boot, TheLastDevicetreeThatInstallsIsUsedAndTheFirmwaresComesBack)
{
    firmware.add_table(EFI_DTB_TABLE_GUID, devicetree_blob({"firmware"}));
    firmware.add<fake::Tpm>();
    auto& volume = firmware.add<fake::Volume>();
    volume.add_file(u"loader\\addons\\1.addon.efi", PeFile{}.add(".dtb", overlapping_devicetree()).bytes());
    for (const auto* name : {"2", "3", "4"})
        volume.add_file(u"loader\\addons\\" + std::u16string(1, *name) + u".addon.efi",
                        PeFile{}.add(".dtb", devicetree_blob({name})).bytes());
    // After two events each for ".linux" and ".dtb", and one for the second addon.
    firmware.calls.fail("Tcg2.HashLogExtendEvent", EFI_DEVICE_ERROR, 6);

    kernel.while_running = [&] { EXPECT_EQ(installed_devicetree(), "3"); };
    ASSERT_EQ(boot(unified_file().add(".dtb", overlapping_devicetree())), kernel_ran);
    EXPECT_EQ(installed_devicetree(), "firmware");
    EXPECT_THAT(logged(), ElementsAre("Error loading embedded devicetree, ignoring: Invalid parameter",
                                      "Error loading addon devicetree, ignoring: Invalid parameter",
                                      "Unable to extend PCR 12 with DTB addon '3.addon.efi': Device error",
                                      kernel_returned));
}

TEST_F(Boot, ASplashThatCannotBeShownCostsNothing)
{
    firmware.add<fake::Graphics>();
    EXPECT_EQ(boot(unified_file().add(".splash", "malformed")), kernel_ran);
    EXPECT_THAT(logged(), ElementsAre(kernel_returned));
}

/// The contents of the initrd's "boot-secret" file; empty if it has none.
Blob boot_secret_in(const Blob& initrd)
{
    constexpr std::string_view name = ".extra/boot-secret";
    const auto found = std::ranges::search(initrd, name);
    if (found.empty())
        return {};
    return blob(Bytes{initrd}.subspan(align_up<size_t>(found.end() - initrd.begin() + 1, 4), 32));
}

void Boot::check_full_boot(bool under_shim)
{
    fake::Volume& volume = furnish(firmware);
    const Blob old_seed(40, 0x5e);
    const Blob token(32, 0x70);
    const fake::Node& seed_file = volume.add_file(u"loader\\random-seed", old_seed);
    firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderSystemToken", token);
    auto& policy = firmware.add<fake::SecurityPolicy>();
    policy.trusts = [=](Bytes) { return !under_shim; };
    firmware.add<fake::ShimLock>();
    firmware.variables.set_secure_boot(under_shim);

    kernel.while_running = [&] {
        if (firmware.system_table.find_config_table(LINUX_EFI_RANDOM_SEED_TABLE_GUID)) {
            ASSERT_THAT(seed_file.flushed, SizeIs(old_seed.size()));
            EXPECT_FALSE(std::ranges::equal(Bytes{seed_file.flushed}.first(32), Bytes{old_seed}.first(32)));
        }
    };
    const fake::Outcome outcome = boot(full_image());
    if (outcome == fake::halted) {
        EXPECT_THAT(firmware.calls.nth_failed(), StartsWith("Allocate"));
        EXPECT_THAT(logged().back(), HasSubstr("Assertion 'BS->Allocate"));
        return;
    }
    EXPECT_NE(outcome, fake::returned(EFI_SUCCESS));
    EXPECT_FALSE(policy.is_hooked());

    std::vector<Blob> secrets{old_seed, token, blob(full_machine_credential)};
    if (const auto* stored = firmware.variables.find(LOADER_VENDOR_GUID, u"LoaderBootSecret"))
        secrets.push_back(stored->data);
    if (kernel.received && kernel.received->initrd)
        secrets.push_back(boot_secret_in(*kernel.received->initrd));
    for (const Blob& secret : secrets)
        EXPECT_TRUE(secret.empty() || !firmware.memory.freed_memory_held(secret));

    if (firmware.calls.nth_failed().empty()) {
        EXPECT_THAT(secrets, AllOf(SizeIs(5), Each(Not(IsEmpty()))));
        EXPECT_THAT(logged(), ElementsAre(under_shim ? "Error starting kernel image with shim: No response"
                                                     : kernel_returned));
    }
}

TEST_F(Boot, SurvivesAFailureOfAnyCallOnItsOwnRoad)
{
    EXPECT_GT(sweep([&] { check_full_boot(false); }), 500);
}

TEST_F(Boot, SurvivesAFailureOfAnyCallUnderShim)
{
    EXPECT_GT(sweep([&] { check_full_boot(true); }), 500);
}

} // namespace
} // namespace vestrel::stub
