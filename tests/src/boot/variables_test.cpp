// The variables that the booted system reads, and the keyboard layout behind one of them.
#include "efi/include/handoff.h"
#include "src/boot/export-vars.h"
#include "src/boot/hii.h"
#include "tests/firmware/disk.h"
#include "tests/firmware/security.h"
#include "tests/firmware/smbios.h"
#include "tests/src/boot/events.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;

// Builds the header, a count of descriptions and one description, with no key descriptors between.
// The header is 23 bytes long, so that is the offset written at 18. For "de German" the whole is
// 23 + 2 + 10 * 2 = 45 bytes, NUL included.
Blob keyboard_layout(std::u16string_view description, u16 count = 1)
{
    Blob layout(sizeof(EFI_HII_KEYBOARD_LAYOUT));
    fake::append(layout, bytes_of(count));
    fake::append(layout, fake::utf16_blob(description));
    // The length goes in last because it covers everything appended above.
    write_at(layout, 0, static_cast<u16>(layout.size()));
    write_at(layout, 18, u32{23});
    return layout;
}

class Variables : public StubTest {
protected:
    /// Those of the loader's vendor, in the order of their writing, each with its text.
    std::vector<std::string> published() const
    {
        std::vector<std::string> entries;
        for (const auto& [vendor, name, data, attributes] : firmware.variables.all()) {
            EXPECT_EQ(vendor, "4a67b082-0a4c-41cf-b6c7-440b29bb8c4f"_guid);
            // Boot service and runtime access, 2 + 4, without the non-volatile bit: the booted
            // system can read the variable, and it is gone after a reset.
            EXPECT_EQ(attributes, 6);
            // This one is a 64-bit mask and not text, so its bytes are checked here and the list
            // shows its name alone.
            if (name == u"StubFeatures")
                EXPECT_EQ(data, fake::from_hex("ff1f000000000000"));
            entries.push_back(fake::narrow(name) +
                              (name == u"StubFeatures" ? "" : "=" + variable(name).value()));
        }
        return entries;
    }
};

TEST_F(Variables, DescribeABootFromDisk)
{
    fake::add_boot_disk();
    firmware.add<fake::Tpm>();
    firmware.add<fake::KeyboardLayout>(keyboard_layout(u"en-US English (US)"));
    firmware.image.set_file_path(fake::DevicePath{}.file(u"\\EFI\\os.efi"));
    // The high half is the major and the low half the minor version. The minor is decimal with two
    // digits: 0x46 gives 2.70 and, in the table's own revision, 5 gives 2.05.
    firmware.system_table.FirmwareRevision = 0x00020046;
    firmware.system_table.Hdr.Revision = 0x00020005;

    // Fatal on failure, since the list says nothing about a boot that did not reach the kernel.
    ASSERT_EQ(boot(unified_file()), kernel_ran);
    EXPECT_THAT(published(),
                ElementsAre("LoaderDevicePartUUID=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                            "LoaderImageIdentifier=\\EFI\\os.efi", "LoaderFirmwareInfo=Fake firmware 2.70",
                            "LoaderFirmwareType=UEFI 2.05", "LoaderTpm2ActivePcrBanks=0x00000006",
                            "LoaderKeyboardLayout=en-US", MatchesRegex("StubInfo=vestrel-stub [0-9.]+"),
                            "StubFeatures", "StubProfile=0",
                            "StubDevicePartUUID=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                            "StubImageIdentifier=\\EFI\\os.efi", "StubPcrKernelImage=11"));
}

TEST_F(Variables, AnEarlierLoadersStayAndTheStubsOwnAreReplaced)
{
    // A device with a URI node and no partition: the URL takes the place of the partition's UUID,
    // and without a file path there is no image identifier.
    firmware.image.DeviceHandle =
        firmware.handles.add_device(fake::DevicePath{}.node(3, 24, fake::blob("http://a/b")));
    for (const auto* name : {u"LoaderFirmwareInfo", u"LoaderFirmwareType", u"StubProfile"})
        firmware.variables.set(LOADER_VENDOR_GUID, name, fake::utf16_blob(u"earlier"));
    // The profile is the largest 32-bit number, so it must be printed unsigned.
    firmware.image.set_load_options(u"@4294967295");

    ASSERT_EQ(boot(unified_file()), kernel_ran);
    // StubProfile was set before the boot, yet it is listed after StubFeatures, which shows that a
    // replaced variable counts as newly written.
    EXPECT_THAT(published(), ElementsAre("LoaderFirmwareInfo=earlier", "LoaderFirmwareType=earlier",
                                         "LoaderDeviceURL=http://a/b", "LoaderTpm2ActivePcrBanks=0x00000000",
                                         StartsWith("StubInfo"), "StubFeatures", "StubProfile=4294967295",
                                         "StubDeviceURL=http://a/b"));
}

class PlantedVariables : public Variables {
protected:
    /// A boot from disk that gives the stub all it needs to write its variables, but a URL's.
    void set_up_a_disk_boot()
    {
        fake::Volume& volume = fake::add_boot_disk();
        // Kept for the tests that read its events. It belongs to the firmware of the latest disk
        // boot, so use it only after set_up_a_disk_boot has run on the current one.
        tpm = &firmware.add<fake::Tpm>();
        firmware.add<fake::Rng>();
        firmware.add<fake::SmbiosTable>(fake::smbios_table({fake::smbios_baseboard("Boardworks", "B7")}));
        firmware.add<fake::KeyboardLayout>(keyboard_layout(u"en-US English (US)"));
        firmware.image.set_file_path(fake::DevicePath{}.file(u"\\EFI\\os.efi"));
        // Each kind of drop-in counts as measured only where both its folders hold one.
        for (const std::u16string_view folder : {u"EFI\\os.efi.extra.d\\", u"loader\\credentials\\"})
            volume.add_file(std::u16string{folder} + u"a.cred", "credential");
        for (const std::u16string_view folder : {u"EFI\\os.efi.extra.d\\", u"loader\\extensions\\"}) {
            volume.add_file(std::u16string{folder} + u"x.raw", "system extension");
            volume.add_file(std::u16string{folder} + u"x.confext.raw", "configuration extension");
        }
    }

    void set_up_a_url_boot()
    {
        firmware.image.DeviceHandle =
            firmware.handles.add_device(fake::DevicePath{}.node(3, 24, fake::blob("http://a/b")));
    }

    /// The names that boots from disk and from a URL write under the loader's vendor for this boot alone.
    std::vector<std::u16string> names_written_by_boots()
    {
        // Neither boot writes every name: one has a partition and the other a URL. The result is
        // their union, each name once, in the order first seen.
        std::vector<std::u16string> names;
        for (const auto set_up :
             {&PlantedVariables::set_up_a_disk_boot, &PlantedVariables::set_up_a_url_boot}) {
            // The fresh start has to come before the set-up, so that nothing of the disk boot is
            // left for the one from a URL.
            start_afresh();
            (this->*set_up)();
            EXPECT_EQ(boot(unified_file()), kernel_ran);
            for (const fake::Variable& written : firmware.variables.all()) {
                if (written.vendor == LOADER_VENDOR_GUID &&
                    !(written.attributes & EFI_VARIABLE_NON_VOLATILE) &&
                    std::ranges::find(names, written.name) == names.end())
                    names.push_back(written.name);
            }
        }
        return names;
    }

    fake::Tpm* tpm = nullptr;
};

// Firmware keeps a variable's attributes, so a planted non-volatile one would outlast every volatile write.
TEST_F(PlantedVariables, OnlyTheseOfThisBootCount)
{
    // The match with stub_variables works both ways: a variable that is written but missing from
    // that table fails the test, and so does an entry that neither boot writes.
    const std::vector<std::u16string> written = names_written_by_boots();
    // So that each name the stub may write is planted below.
    ASSERT_THAT(written, UnorderedElementsAreArray(std::vector<std::u16string>(std::begin(stub_variables),
                                                                               std::end(stub_variables))));
    constexpr u32 non_volatile = EFI_VARIABLE_NON_VOLATILE | fake::Variables::volatile_attributes;
    // Two plantings stand for leftovers of an earlier boot and the last for what a loader set in
    // this one. Only the attributes tell them apart, as a volatile variable does not survive a
    // reset.
    const std::pair<Blob, u32> plantings[] = {
        {fake::utf16_blob(u"planted"), non_volatile},
        // Firmware reports the attributes of an empty variable as of any other.
        {Blob{}, non_volatile},
        {fake::utf16_blob(u"planted"), fake::Variables::volatile_attributes},
    };
    for (const auto& [value, attributes] : plantings) {
        SCOPED_TRACE(value.size());
        const bool from_earlier_boot = attributes == non_volatile;
        start_afresh();
        set_up_a_disk_boot();
        for (const std::u16string& name : written)
            firmware.variables.set(LOADER_VENDOR_GUID, name, value, attributes);
        // Set apart from the loop because the variable is a bit mask, in which the planted text
        // would mean nothing.
        constexpr u64 seed_refreshed = 0x40;
        firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderFeatures", fake::blob(bytes_of(seed_refreshed)),
                               attributes);

        ASSERT_EQ(boot(unified_file()), kernel_ran);
        // Measured and refreshed unless a loader before the stub said that it did so in this boot.
        EXPECT_EQ(events_in(*tpm, 1).empty(), !from_earlier_boot);
        EXPECT_EQ(firmware.system_table.find_config_table<u8>(efi::LINUX_EFI_RANDOM_SEED_TABLE_GUID) !=
                      nullptr,
                  from_earlier_boot);
        // A missing initrd is treated as an empty one, so the search below then finds no secret.
        const fake::Blob initrd = kernel.received.value().initrd.value_or(fake::Blob{});
        // The archive is searched as raw bytes for the file's name. A std::string built from
        // iterators keeps the NULs in between, at which a C string would end.
        EXPECT_EQ(std::string(initrd.begin(), initrd.end()).find(".extra/boot-secret") != std::string::npos,
                  from_earlier_boot);

        // The stub's own names are written afresh in either case. A Loader name set in this boot
        // is kept, because it describes the loader that ran before the stub.
        EXPECT_EQ(variable(u"StubImageIdentifier"), "\\EFI\\os.efi");
        EXPECT_EQ(variable(u"LoaderImageIdentifier"), from_earlier_boot ? "\\EFI\\os.efi" : "planted");
        EXPECT_EQ(variable(u"LoaderPcrSMBIOS"), from_earlier_boot ? "1" : "planted");
        EXPECT_EQ(variable(u"StubPcrInitRDSysExts"), "13");
        // This boot has no URL to write, so one from an earlier boot is gone.
        EXPECT_EQ(variable(u"StubDeviceURL"),
                  from_earlier_boot ? std::nullopt : std::optional<std::string>{"planted"});
        if (from_earlier_boot) {
            // A name that is no longer there is fine, and StubFeatures is left out as it holds no
            // text. For the empty planting the comparison with "planted" proves nothing; there it
            // is the attributes that show whether the leftover was really replaced.
            for (const std::u16string& name : written) {
                const fake::Variable* left = firmware.variables.find(LOADER_VENDOR_GUID, name);
                if (left && name != u"StubFeatures")
                    EXPECT_NE(variable(name), "planted") << fake::narrow(name);
                if (left)
                    EXPECT_EQ(left->attributes, fake::Variables::volatile_attributes) << fake::narrow(name);
            }
        }
    }
}

// Firmware will not delete a variable written with authentication, so the booted system reads what was
// planted; a policy on PCR 12 has to see that it was.
TEST_F(Variables, OneThatCannotBeRemovedIsMeasured)
{
    constexpr u32 non_volatile = EFI_VARIABLE_NON_VOLATILE | fake::Variables::volatile_attributes;
    // Authenticated variables refuse the stub's unsigned attempt to delete them, which the log
    // reports as write protected.
    constexpr u32 signed_by_someone = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | non_volatile;
    fake::add_boot_disk();
    const auto& tpm = firmware.add<fake::Tpm>();
    firmware.add<fake::Rng>();
    firmware.add<fake::SmbiosTable>(fake::smbios_table({fake::smbios_baseboard("Boardworks", "B7")}));
    for (const auto* name : {u"LoaderDevicePartUUID", u"LoaderPcrSMBIOS", u"StubPcrKernelParameters"})
        firmware.variables.set(LOADER_VENDOR_GUID, name, fake::utf16_blob(u"planted"), signed_by_someone);
    // Not authenticated, so this one can be removed. It serves as the contrast: it must be
    // replaced and must not be measured.
    firmware.variables.set(LOADER_VENDOR_GUID, u"StubInfo", fake::utf16_blob(u"planted"), non_volatile);
    // The running system can read this one, so its value may be known.
    firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderBootSecret", Blob(32, 'v'), signed_by_someone);

    ASSERT_EQ(boot(unified_file()), kernel_ran);
    // The event names the variable but leaves out its content, so a policy can predict the
    // measurement from the name alone.
    const auto planted = [](std::u16string_view name) {
        const std::u16string description = u"planted-variable:" + std::u16string{name};
        return tagged_event(12, fake::utf16_blob(description), 0x8c6a2f31, description);
    };
    auto tagged = events_in(tpm, 12);
    // Other events of this register are dropped, so that the comparison covers the tagged ones
    // alone.
    std::erase_if(tagged, [](const auto& event) { return event.type != efi::EV_EVENT_TAG; });
    // LoaderBootSecret was planted last but is expected first: the order is the stub's own and not
    // that of planting. It matters because each extension of a PCR builds on the value before it.
    EXPECT_THAT(tagged, ElementsAre(planted(u"LoaderBootSecret"), planted(u"LoaderDevicePartUUID"),
                                    planted(u"LoaderPcrSMBIOS"), planted(u"StubPcrKernelParameters")));
    EXPECT_THAT(logged(), IsSupersetOf({"Failed to remove unexpected LoaderBootSecret EFI variable: "
                                        "Write protected",
                                        "Failed to remove non-volatile LoaderPcrSMBIOS EFI variable from an "
                                        "earlier boot: Write protected"}));
    const Blob initrd = kernel.received.value().initrd.value_or(Blob{});
    // A secret that others may know must not be handed to the kernel as if it were one.
    EXPECT_EQ(std::string(initrd.begin(), initrd.end()).find(".extra/boot-secret"), std::string::npos);
    // The planted value is still what the booted system reads, which is why the measurement is
    // needed.
    EXPECT_EQ(variable(u"LoaderPcrSMBIOS"), "planted");
    EXPECT_THAT(variable(u"StubInfo"), Optional(StartsWith("vestrel-stub")));

    // Not being able to say so is no reason to stop.
    start_afresh();
    firmware.add<fake::Tpm>();
    firmware.variables.set(LOADER_VENDOR_GUID, u"StubProfile", fake::utf16_blob(u"planted"),
                           signed_by_someone);
    firmware.calls.fail("Tcg2.HashLogExtendEvent");
    // Only the removal is run, not a whole boot, so the log can be compared line for line.
    firmware.run([] {
        forget_planted_variables();
        return EFI_SUCCESS;
    });
    // Both failures are reported, first the removal and then the measurement, and neither stops
    // the stub.
    EXPECT_THAT(logged(),
                ElementsAre("Failed to remove non-volatile StubProfile EFI variable from an earlier boot: "
                            "Write protected",
                            "Unable to add measurement of planted StubProfile EFI variable to PCR 12: "
                            "Device error"));
}

TEST_F(Variables, AMalformedKeyboardLayoutHasNoLanguage)
{
    // Changes one byte of a good layout of 45 bytes. Offsets 0 and 18 are the low bytes of the
    // length and of the descriptor offset.
    const auto patched = [](size_t offset, u8 value) {
        Blob layout = keyboard_layout(u"de German");
        layout[offset] = value;
        return layout;
    };
    // 22 bytes are one short of the header. The offset 44 lies within the 45 bytes but leaves a
    // single byte for a count that takes two. The language is what stands before the first space,
    // so a text without a space has none, and one that begins with a space has an empty one.
    const std::pair<Blob, const char*> cases[] = {
        {Blob(22), "Reported keyboard layout size 22 is smaller than the header, ignoring."},
        {patched(0, 44), "Keyboard layout reports inconsistent LayoutLength 44 vs 45, ignoring."},
        {patched(18, 44), "Keyboard layout descriptor string offset 44 out of bounds (length 45), ignoring."},
        {keyboard_layout(u"de German", 0), "Keyboard layout has no description strings, ignoring."},
        {keyboard_layout(u"de"), "Keyboard layout language tag is not terminated by a space, ignoring."},
        {keyboard_layout(u" German"), "Keyboard layout language tag is empty, ignoring."},
    };
    for (const auto& [layout, message] : cases) {
        start_afresh();
        // Raised after the fresh start, because load_stub sets the level back to its default.
        log_max_level = LogLevel::debug;
        firmware.add<fake::KeyboardLayout>(layout);
        EXPECT_FALSE(hii_query_keyboard_layout_language());
        EXPECT_THAT(logged(), ElementsAre(message));
    }
}

} // namespace
} // namespace vestrel::stub
