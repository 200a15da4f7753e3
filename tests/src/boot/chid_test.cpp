// Hardware IDs. The expected ones were computed with Python's hashlib and uuid modules.
#include "src/boot/chid.h"
#include "tests/firmware/display.h"
#include "tests/firmware/smbios.h"
#include "tests/src/boot/fixture.h"
#include "tests/src/boot/samples.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;

/// Of the sample machine with the panel BOE0a1b, the most specific first.
constexpr HwidsEntry by_specificity[] = {
    {1, "32ad970a-6e40-5358-9500-4c58aa37e69b"_guid, "17"},
    {1, "d36f71d1-b29b-528f-8fcf-f2a9d18d20da"_guid, "16"},
    {1, "eb229c21-1216-505d-b688-4bbaa9c706ea"_guid, "15"},
    {1, "f7c593ee-98fd-5fe8-8ad7-c6f994149bde"_guid, "3"},
    {1, "26f48ba8-c2d4-5259-9ed5-1e2abab6dadd"_guid, "6"},
    {1, "a5443d0f-6092-5b3e-8338-ec930f1d9dcf"_guid, "8"},
    {1, "67c72a33-baa6-5702-8b99-b24999ccbed0"_guid, "10"},
    {1, "436ac8eb-c095-5499-be1e-8a1c256d4994"_guid, "4"},
    {1, "2352f082-e1e4-5a9e-8ae4-1edf178f4f3c"_guid, "5"},
    {1, "a98bc097-4c60-52d1-b525-1a4b7821546a"_guid, "7"},
    {1, "30cd7dfe-4c26-5b4d-9166-5237e559cfdd"_guid, "9"},
    {1, "3d1f2e93-6dfa-5cf0-afbb-d191e771cf40"_guid, "11"},
};

Blob edid(std::string_view start = "00ffffffffffff00 09e5 1b0a", size_t size = 128)
{
    Blob bytes = fake::from_hex(start);
    bytes.resize(size);
    return bytes;
}

/// The target of the record that matches, or "none".
std::string match(const std::vector<HwidsEntry>& entries, HwidsType type = HwidsType::devicetree)
{
    const Blob table = hwids_table(entries);
    const auto record = chid_match(table, type);
    if (record.error() == EFI_NOT_FOUND)
        return "none";
    return std::string{must(record).target(table).value_or("no target")};
}

using Chid = StubTest;

TEST_F(Chid, TheMostSpecificWinsWhereverItStands)
{
    firmware.add<fake::SmbiosTable>(sample_machine_smbios());
    firmware.add<fake::Monitor>(edid());

    std::vector<HwidsEntry> table = {
        {1, "47353ddc-b0b3-5da3-a592-27c36f7c2a1a"_guid, "the manufacturer alone"},
        {1, "39b00557-6cf4-5bf9-9195-be36b878fdad"_guid, "the manufacturer and the baseboard"},
    };
    EXPECT_EQ(match(table), "none");
    for (auto entry = std::rbegin(by_specificity); entry != std::rend(by_specificity); ++entry) {
        table.push_back(*entry);
        EXPECT_EQ(match(table), entry->target);
    }
}

TEST_F(Chid, WithoutAUsableEdidThePanelsIdsMatchNothing)
{
    std::vector<HwidsEntry> table{std::begin(by_specificity), std::end(by_specificity)};
    table.push_back({1, {}, "all zero"});
    table.push_back({1, "e64fb6e1-b72d-5f36-b52c-fbdbf2c1679a"_guid, "the panel BO[0a1b"});

    const std::optional<Blob> cases[] = {
        std::nullopt,
        edid("00ffffffffffff00 09e5 1b0a", 127),
        edid("00ffffffffffff01 09e5 1b0a"),
        edid("00ffffffffffff00 09fb 1b0a"),
    };
    for (const auto& bytes : cases) {
        start_afresh();
        firmware.add<fake::SmbiosTable>(sample_machine_smbios());
        if (bytes)
            firmware.add<fake::Monitor>(*bytes);
        EXPECT_EQ(match(table), "3");
    }
}

TEST_F(Chid, PaddingDoesNotCountAndMissingFieldsAreEmpty)
{
    EXPECT_EQ(match({{1, "ab1d1306-cebc-58ef-984f-be1b9fb092b9"_guid, "six empty fields"}}),
              "six empty fields");

    firmware.add<fake::SmbiosTable>(
        fake::smbios_table({fake::smbios_system("  0Acme  ", "00Slates", " Slate 3", "x")}));
    EXPECT_EQ(match({{1, sample_machine_chid, "found"}}), "found");
}

TEST_F(Chid, TakesTheFirstRecordOfTheWantedType)
{
    firmware.add<fake::SmbiosTable>(sample_machine_smbios());
    const std::vector<HwidsEntry> table = {
        {1, sample_machine_chid, ""}, {2, sample_machine_chid, "first"}, {2, sample_machine_chid, "second"}};
    EXPECT_EQ(match(table, HwidsType::devicetree), "no target");
    EXPECT_EQ(match(table, HwidsType::firmware), "first");
}

TEST_F(Chid, OneMalformedRecordSpoilsTheTable)
{
    firmware.add<fake::SmbiosTable>(sample_machine_smbios());
    const Blob good = hwids_table({{1, sample_machine_chid, "match"}, {1, {}, "last"}});
    const auto status_with = [&](size_t offset, auto value) {
        Blob table = good;
        write_at(table, offset, value);
        return chid_match(table, HwidsType::devicetree).error();
    };

    EXPECT_EQ(status_with(28, u32{3 << 28 | 28}), EFI_UNSUPPORTED);
    EXPECT_EQ(status_with(28 + 20, static_cast<u32>(good.size())), EFI_INVALID_PARAMETER);
    EXPECT_EQ(status_with(28 + 24, static_cast<u32>(good.size())), EFI_INVALID_PARAMETER);
    EXPECT_EQ(status_with(28 + 24, static_cast<u32>(good.size() - 1)), EFI_SUCCESS);
    EXPECT_EQ(status_with(good.size() - 1, 'x'), EFI_INVALID_PARAMETER);
    EXPECT_EQ(status_with(0, u32{0}), EFI_NOT_FOUND);
    EXPECT_EQ(chid_match(Bytes{good}.first(28), HwidsType::devicetree).error(), EFI_NOT_FOUND);
}

} // namespace
} // namespace vestrel::stub
