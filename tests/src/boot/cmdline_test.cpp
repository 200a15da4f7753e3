// The invocation, and which texts make up the kernel's command line.
#include "src/boot/cmdline.h"

#include "src/boot/vector.h"

#include "tests/firmware/smbios.h"
#include "tests/firmware/volume.h"
#include "tests/src/boot/events.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using Line = std::optional<std::u16string>;

class CommandLine : public StubTest {
protected:
    std::pair<u32, Line> invocation()
    {
        const auto [profile, line] = process_arguments(firmware.image.handle, firmware.image);
        return {profile, line ? Line{line.view()} : std::nullopt};
    }
};

TEST_F(CommandLine, LoadOptionsSelectAProfileOrElseAreAllCommandLine)
{
    const struct {
        const char16_t* options;
        u32 profile;
        Line line;
    } cases[] = {
        {u"@1  quiet ", 1, u"quiet"},        {u"@1", 1, u""},
        {u"@0 quiet", 0, u"quiet"},          {u"@4294967295", UINT32_MAX, u""},
        {u"@4294967296", 0, u"@4294967296"}, {u"@18446744073709551617 a", 0, u"@18446744073709551617 a"},
        {u"@x quiet", 0, u"@x quiet"},       {u"@12abc", 0, u"@12abc"},
        {u" @1 ä\x7f b", 0, u"@1 ä  b"},     {u"@1 a\tb", 0, std::nullopt},
    };
    for (const auto& [options, profile, line] : cases) {
        firmware.image.set_load_options(options);
        EXPECT_THAT(invocation(), Pair(profile, line));
    }
}

TEST_F(CommandLine, LoadOptionsNeedBeNeitherTerminatedNorAligned)
{
    const fake::Blob options = fake::from_hex("ff 6100 6200 6300 6400 0000 0900");
    firmware.image.LoadOptions = options.data() + 1;
    for (const auto& [size, line] : {std::pair<u32, Line>{1, std::nullopt}, {7, u"abc"}, {12, u"abcd"}}) {
        firmware.image.LoadOptionsSize = size;
        EXPECT_THAT(invocation(), Pair(0, line));
    }
    firmware.image.LoadOptions = nullptr;
    EXPECT_THAT(invocation(), Pair(0, std::nullopt));
}

TEST_F(CommandLine, TheShellsArgumentsReplaceTheLoadOptionsAndStayAsTheyAre)
{
    const struct {
        std::vector<const char16_t*> arguments;
        u32 profile;
        Line line;
    } cases[] = {
        {{u"a.efi"}, 0, std::nullopt},
        {{u"a.efi", u"@2"}, 2, std::nullopt},
        {{u"a.efi", u"@2", u"root=/dev/sda", u"\tquiet "}, 2, u"root=/dev/sda \tquiet "},
        {{u"a.efi", u"@2x", u"quiet"}, 0, u"@2x quiet"},
        {{u"a.efi", u"@2 quiet"}, 0, u"@2 quiet"},
        {{u"a.efi", u"", u"b", u""}, 0, u" b "},
        {{u"a.efi", u""}, 0, u""},
    };
    EFI_SHELL_PARAMETERS_PROTOCOL shell{};
    firmware.handles.install(&shell, firmware.image.handle);
    firmware.image.set_load_options(u"@7 ignored");
    for (const auto& [arguments, profile, line] : cases) {
        shell = {.Argv = arguments.data(), .Argc = arguments.size()};
        EXPECT_THAT(invocation(), Pair(profile, line));
    }
}

TEST_F(CommandLine, AnEmptyLineGivesWayToTheNextTextAndALaterEmptyTextStays)
{
    const struct {
        Line line;
        std::vector<Line> texts;
        Line joined;
    } cases[] = {
        {std::nullopt, {}, std::nullopt},
        {u"a", {}, u"a"},
        {std::nullopt, {u"a"}, u"a"},
        {u"", {u"a", u"b"}, u"a b"},
        {u"a", {u"b", u"c d"}, u"a b c d"},
        {std::nullopt, {u"", u"", u"a", u"", u"b"}, u"a  b"},
        {u"", {u"", u""}, u""},
        {u"a", {u""}, u"a "},
        {u"", {std::nullopt}, std::nullopt},
    };
    const auto string_of = [](const Line& text) { return text ? str16_dup_n(*text) : String16{}; };
    for (const auto& [line, texts, joined] : cases) {
        String16 all_at_once = string_of(line);
        String16 one_by_one = string_of(line);
        Vector<String16> appended;
        for (const Line& text : texts) {
            appended.push_back(string_of(text));
            cmdline_append(one_by_one, string_of(text));
        }
        cmdline_append_all(all_at_once, std::span{appended});
        for (const String16* result : {&all_at_once, &one_by_one})
            EXPECT_EQ(*result ? Line{result->view()} : std::nullopt, joined);
    }
}

TEST_F(CommandLine, APassedLineIsMeasuredUnlessTheImagesOwnWins)
{
    const struct {
        const char16_t* passed;
        bool has_own, secure_boot;
        Line received;
    } cases[] = {
        {u"passed", true, false, u"passed"},
        {u"passed", true, true, u"own é"},
        {u"passed", false, true, u"passed"},
        {u"@0", true, false, u"own é"},
        {u"@0", false, false, std::nullopt},
        // What the stub ignores must not reach the kernel by the back door.
        {u"init=/bin/sh\t", false, true, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(&item - cases);
        start_afresh();
        const auto& tpm = firmware.add<fake::Tpm>();
        firmware.variables.set_secure_boot(item.secure_boot);
        firmware.image.set_load_options(item.passed);
        ASSERT_EQ(boot(item.has_own ? unified_file().add(".cmdline", " own\té\n") : unified_file()),
                  kernel_ran);

        EXPECT_EQ(kernel.received->command_line, item.received);
        EXPECT_EQ(events_in(tpm, 12),
                  std::vector(item.received == u"passed" ? 1 : 0, command_line_event(u"passed")));
    }
}

TEST_F(CommandLine, AddonsAndThenSmbiosExtendItEvenUnderSecureBoot)
{
    const auto& tpm = firmware.add<fake::Tpm>();
    firmware.variables.set_secure_boot(true);
    firmware.image.set_load_options(u"a");
    auto& volume = firmware.add<fake::Volume>();
    volume.add_file(u"loader\\addons\\1.addon.efi", PeFile{}.add(".cmdline", "b\n").bytes());
    volume.add_file(u"loader\\addons\\2.addon.efi", PeFile{}.add(".cmdline", " \n").bytes());
    firmware.add<fake::SmbiosTable>(
        fake::smbios_table({fake::smbios_oem_strings({"io.vestrel.stub.kernel-cmdline-extra= c\t"})}));

    ASSERT_EQ(boot(unified_file()), kernel_ran);
    EXPECT_EQ(kernel.received->command_line, u"a b c");
    EXPECT_THAT(events_in(tpm, 12),
                ElementsAre(command_line_event(u"a"), command_line_event(u"b"), command_line_event(u"c")));
}

} // namespace
} // namespace vestrel::stub
