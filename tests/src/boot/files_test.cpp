// Reading files and directories, and the name of the image's drop-in directory.
#include "src/boot/files.h"

#include "tests/firmware/volume.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using fake::Blob;
using test::must;

class Files : public test::StubTest {
protected:
    // Opens the root anew on each call, so no test depends on a position that an earlier listing
    // left behind.
    File root() { return must(open_volume_root(volume.handle)); }

    // The device is added while the fixture is constructed, so it is there before a test's body
    // starts.
    fake::Volume& volume = firmware.add<fake::Volume>();
};

TEST_F(Files, ContentsAreTerminatedAsTextOfEitherWidth)
{
    volume.add_file(u"empty", "");
    volume.add_file(u"odd", "hello");
    const Buffer empty = must(file_read(root(), u"empty"));
    const Buffer odd = must(file_read(root(), u"odd"));
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(odd.size(), 5);
    // Reads past the end on purpose: even an empty file is followed by two zero bytes, which end
    // UTF-16 text.
    EXPECT_THAT(Bytes(empty.data(), 2), ElementsAre(0, 0));
    // With 5 bytes of content, the byte at offset 5 completes an odd UTF-16 unit, and offsets 6
    // and 7 form the zero unit that ends the text. A single zero would do for narrow text only.
    EXPECT_THAT(Bytes(odd.data(), 8), ElementsAre('h', 'e', 'l', 'l', 'o', 0, 0, 0));
}

TEST_F(Files, AreReadAMebibyteAtATimeAndMayEndEarly)
{
    // The file holds 2.5 MiB but claims 3 MiB. Its last byte differs from the others, so a tail
    // that is lost or misplaced shows up in the comparison.
    Blob contents(5 * MiB / 2, 1);
    contents.back() = 2;
    volume.add_file(u"short", contents).claimed_size = 3 * MiB;
    const Buffer read = must(file_read(root(), u"short"));
    EXPECT_TRUE(std::ranges::equal(read, contents));
    // The terminator has to follow the bytes that arrived, not the size that was claimed.
    EXPECT_EQ(*read.end(), 0);
    // The third request yields only half a mebibyte. Of the claimed 3 MiB, 0.5 MiB is then still
    // open, so the fourth request asks for just that, gets nothing and ends the read.
    EXPECT_THAT(volume.read_requests, ElementsAre(MiB, MiB, MiB, MiB / 2));
}

TEST_F(Files, AReadThatFailsPartWayLeavesNothingOfWhatArrived)
{
    // At 1.5 MiB the file takes two reads, so the first one has delivered the secret by the time
    // the second one fails.
    Blob contents(3 * MiB / 2, 0);
    const Blob secret = fake::blob("a credential's first mebibyte");
    std::ranges::copy(secret, contents.begin());
    volume.add_file(u"x.cred", contents);
    firmware.calls.fail("File.Read", EFI_DEVICE_ERROR, 2);
    EXPECT_EQ(file_read(root(), u"x.cred").error(), EFI_DEVICE_ERROR);
    // The partly filled buffer has to be wiped before it is freed, since freeing alone would leave
    // the secret in memory.
    EXPECT_FALSE(firmware.memory.freed_memory_held(secret));
}

TEST_F(Files, TooLargeAFileIsAnErrorAndNoHalt)
{
    // The two sizes lie on either side of the limit. 16 GiB is accepted as a size and fails only
    // for want of memory; one byte more is refused as a size. The differing errors tell the two
    // paths apart.
    volume.add_file(u"large", "").claimed_size = 16 * GiB;
    volume.add_file(u"larger", "").claimed_size = 16 * GiB + 1;
    EXPECT_EQ(file_read(root(), u"large").error(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(file_read(root(), u"larger").error(), EFI_BAD_BUFFER_SIZE);
    // Opening a regular file as a directory has to fail as well.
    EXPECT_EQ(open_directory(root(), u"large").error(), EFI_LOAD_ERROR);
}

TEST_F(Files, DropInsAreVisiblePlainAsciiFilesInOrdinalOrder)
{
    // A listed name may have up to 255 units: 251 and the 4 of ".raw" just fit. The variant with
    // one more "l" has 256 and is left out, as is the one with 304.
    const std::u16string longest = std::u16string(251, u'l') + u".raw";
    const std::u16string overlong = std::u16string(300, u'o') + u".raw";
    for (const std::u16string& name : {overlong, longest, u"l" + longest})
        volume.add_file(name, "");
    // Left out are the names that start with a dot, the one with a letter outside ASCII, the one
    // that merely contains the suffix, and the one with the excluded suffix, which matches in
    // capitals too.
    for (const auto* name :
         {u"b.raw", u"a.raw", u"C.RAW", u".raw", u".hidden.raw", u"ä.raw", u"x.raw.bak", u"x.CONFEXT.raw"})
        volume.add_file(name, "");
    // The name fits the suffix, but a directory is not a file to load.
    volume.add_directory(u"d.raw");

    std::vector<std::u16string> names;
    for (const String16& name : must(list_drop_in_files(root(), u".raw", u".confext.raw")))
        names.emplace_back(name.view());
    // The order is that of the code units, so the capital "C" comes before "a".
    EXPECT_THAT(names, ElementsAre(u"C.RAW", u"a.raw", u"b.raw", longest));
    // The limit on length belongs to the listing: the same file can still be read by its name.
    EXPECT_OK(file_read(root(), overlong.c_str()));
}

TEST_F(Files, ListsMoreNamesThanTheArrayStartsWith)
{
    // Files are added from "z" down to "a", so the expected order cannot come from the directory
    // itself.
    for (char16_t letter = u'z'; letter >= u'a'; --letter)
        volume.add_file(letter + std::u16string{u".cred"}, "");
    std::u16string initials;
    for (const String16& name : must(list_drop_in_files(root(), u".cred")))
        initials += name.view().front();
    EXPECT_EQ(initials, u"abcdefghijklmnopqrstuvwxyz");
}

TEST_F(Files, ListsALargeDirectoryOfLongNamesFromItsLastNameFirst)
{
    // The names share all but their last units, and come from the directory last first, so that every
    // merge compares whole names and moves each across the others.
    const std::u16string prefix(240, u'p');
    std::vector<std::u16string> expected;
    for (int i = 299; i >= 0; --i) {
        // Three decimal digits, so 7 becomes "007" and the names of one letter case sort by
        // number.
        const std::u16string digits{char16_t(u'0' + i / 100), char16_t(u'0' + i / 10 % 10),
                                    char16_t(u'0' + i % 10)};
        // Odd numbers get a capital "P", which sorts before "p", so the sorted list holds all odd
        // names first and then the even ones.
        expected.push_back(prefix + (i % 2 ? u"P" : u"p") + digits + u".cred");
        volume.add_file(expected.back(), "");
    }
    std::ranges::sort(expected);

    std::vector<std::u16string> names;
    for (const String16& name : must(list_drop_in_files(root(), u".cred")))
        names.emplace_back(name.view());
    EXPECT_EQ(names, expected);
}

TEST_F(Files, SortingKeepsMembersThatCompareEqualInTheirOrder)
{
    // Only the first unit is compared; the rest tells the members apart. The counts reach either side of
    // the length of a run that is sorted by insertion, and several rounds of merging.
    const auto first_unit = [](std::u16string_view a, std::u16string_view b) {
        // The units are widened to int before they are subtracted, so the difference can be
        // negative.
        return int{a[0]} - int{b[0]};
    };
    for (const size_t count : {0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 1000}) {
        std::vector<std::pair<std::u16string, size_t>> expected;
        Vector<String16> members;
        for (size_t i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            // The factor leaves 4 when divided by 5, so the letters run a, e, d, c, b and start
            // over. Member 7 becomes "d7": each letter recurs every five members, and the number
            // records the place in the input.
            expected.emplace_back(
                char16_t(u'a' + i * 7919 % 5) + std::u16string(number.begin(), number.end()), i);
            members.push_back(str16_dup_n(expected.back().first));
        }
        // Stable: by the first unit, and where that is the same, by the place in the input.
        std::ranges::sort(expected, {},
                          [](const auto& member) { return std::pair{member.first[0], member.second}; });

        sort_pointer_array(std::span{members},
                           [&](const String16& a, const String16& b) { return first_unit(a, b); });
        std::vector<std::pair<std::u16string, size_t>> sorted;
        for (const String16& member : members) {
            const std::u16string text{member.view()};
            // Recovers the input place from the text after the letter, so the comparison shows
            // both a wrong order and a member that was lost or doubled.
            sorted.emplace_back(text, std::stoul(std::string(text.begin() + 1, text.end())));
        }
        EXPECT_EQ(sorted, expected) << count << " members";
    }
}

TEST_F(Files, AFailedListingKeepsTheEntryItHadAndLosesNone)
{
    const std::u16string long_name(300, u'l');
    volume.add_file(u"d\\a.cred", "");
    volume.add_file(u"d\\" + long_name, "");
    const File directory = must(open_directory(root(), u"d"));
    Buffer state;
    const auto name_in = [](const Buffer& listed) {
        return std::u16string_view{listed.as<const EFI_FILE_INFO>()->FileName};
    };
    // Stops at the short name, wherever the directory lists it. If it never turned up, the end of
    // the directory would leave the state empty, which the assertion below catches.
    while (must(readdir(directory, state)) && name_in(state) != u"a.cred") {
    }
    ASSERT_FALSE(state.empty());

    // The first read finds the buffer too small for the long name; the second one, into a larger buffer,
    // fails.
    firmware.calls.fail("File.Read", EFI_DEVICE_ERROR, 2);
    EXPECT_EQ(readdir(directory, state).error(), EFI_DEVICE_ERROR);
    // The larger buffer replaces the caller's only once a read has succeeded, so after the failure
    // the old entry is still readable.
    EXPECT_EQ(name_in(state), u"a.cred");

    // The retry returns the long name: the failed attempt did not step over it.
    ASSERT_TRUE(must(readdir(directory, state)));
    EXPECT_EQ(name_in(state), long_name);
    // The end of the directory is a success with a null entry, and it releases the buffer too.
    EXPECT_EQ(must(readdir(directory, state)), nullptr);
    EXPECT_TRUE(state.empty());
}

TEST_F(Files, TheDropInDirectoryIgnoresTheBootCounter)
{
    // A counter is a plus sign and a number, optionally with a dash and a second number:
    // "os+3-1.efi" becomes "os.efi". Where digits are missing or too many to be a number, the name
    // stays as it is. Runs of mixed separators become one backslash.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"\\EFI\\Linux\\os+3-1.efi", "\\EFI\\Linux\\os.efi.extra.d"},
        {u"/EFI//Linux\\/a.efi", "\\EFI\\Linux\\a.efi.extra.d"},
        {u"a+3", "a.extra.d"},
        {u"a+x.efi", "a+x.efi.extra.d"},
        {u"a+3-.efi", "a+3-.efi.extra.d"},
        {u"a+99999999999999999999.efi", "a+99999999999999999999.efi.extra.d"},
        {u"\\d+2\\a+3.efi", "\\d+2\\a+3.efi.extra.d"},
    };
    for (const auto& [image, directory] : cases)
        EXPECT_EQ(fake::narrow(uki_extra_dir_path(fake::DevicePath{}.file(image).get())), directory);
    // A path with a node that is not a file name has no drop-in directory, and neither has a null
    // path.
    EXPECT_FALSE(uki_extra_dir_path(fake::DevicePath{}.cdrom(1).file(u"a.efi").get()));
    EXPECT_FALSE(uki_extra_dir_path(nullptr));
}

} // namespace
} // namespace vestrel::stub
