// The variables that the booted system reads, and the keyboard layout behind one of them.
#include "src/boot/hii.h"
#include "tests/firmware/disk.h"
#include "tests/firmware/security.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;

Blob keyboard_layout(std::u16string_view description, u16 count = 1)
{
    Blob layout(sizeof(EFI_HII_KEYBOARD_LAYOUT));
    fake::append(layout, bytes_of(count));
    fake::append(layout, fake::utf16_blob(description));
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
            EXPECT_EQ(attributes, 6);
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
    firmware.system_table.FirmwareRevision = 0x00020046;
    firmware.system_table.Hdr.Revision = 0x00020005;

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
    firmware.image.DeviceHandle =
        firmware.handles.add_device(fake::DevicePath{}.node(3, 24, fake::blob("http://a/b")));
    for (const auto* name : {u"LoaderFirmwareInfo", u"LoaderFirmwareType", u"StubProfile"})
        firmware.variables.set(LOADER_VENDOR_GUID, name, fake::utf16_blob(u"earlier"));
    firmware.image.set_load_options(u"@4294967295");

    ASSERT_EQ(boot(unified_file()), kernel_ran);
    EXPECT_THAT(published(), ElementsAre("LoaderFirmwareInfo=earlier", "LoaderFirmwareType=earlier",
                                         "LoaderDeviceURL=http://a/b", "LoaderTpm2ActivePcrBanks=0x00000000",
                                         StartsWith("StubInfo"), "StubFeatures", "StubProfile=4294967295",
                                         "StubDeviceURL=http://a/b"));
}

TEST_F(Variables, AMalformedKeyboardLayoutHasNoLanguage)
{
    const auto patched = [](size_t offset, u8 value) {
        Blob layout = keyboard_layout(u"de German");
        layout[offset] = value;
        return layout;
    };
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
        log_max_level = LogLevel::debug;
        firmware.add<fake::KeyboardLayout>(layout);
        EXPECT_FALSE(hii_query_keyboard_layout_language());
        EXPECT_THAT(logged(), ElementsAre(message));
    }
}

} // namespace
} // namespace vestrel::stub
