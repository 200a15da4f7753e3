// Reading and measuring SMBIOS structures.
#include "src/boot/measure-smbios.h"
#include "src/boot/smbios.h"
#include "tests/firmware/security.h"
#include "tests/firmware/smbios.h"
#include "tests/src/boot/events.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;
using fake::smbios_oem_strings;
using fake::smbios_structure;
using fake::smbios_table;

class Smbios : public StubTest {
protected:
    fake::SmbiosTable& publish(const std::vector<Blob>& structures)
    {
        return firmware.add<fake::SmbiosTable>(smbios_table(structures));
    }
};

TEST_F(Smbios, FallsBackToThe32BitEntryPoint)
{
    EXPECT_TRUE(smbios_locate_table().empty());

    const Pages low = xmalloc_pages(AllocateAnyPages, EfiLoaderData, 1);
    const Blob old_table = smbios_table({smbios_oem_strings({"entry=32"})});
    copy_bytes(low.bytes(), old_table);
    Blob old_entry = fake::blob("_SM_");
    old_entry.resize(31);
    old_entry[5] = 31;
    write_at(old_entry, 22, static_cast<u16>(old_table.size()));
    write_at(old_entry, 24, static_cast<u32>(low.address()));
    auto* installed = static_cast<u8*>(firmware.add_table(SMBIOS_TABLE_GUID, old_entry));

    auto& table = publish({smbios_oem_strings({"entry=64"})});
    EXPECT_EQ(smbios_find_oem_string("entry="), "64");
    table.entry_point.length = 25;
    EXPECT_EQ(smbios_find_oem_string("entry="), "32");
    table.entry_point.length = 24;
    table.entry_point.anchor[4] = '!';
    EXPECT_EQ(smbios_find_oem_string("entry="), "32");
    installed[5] = 32;
    EXPECT_EQ(smbios_find_oem_string("entry="), std::nullopt);
}

TEST_F(Smbios, FindsStructuresAndTheirStrings)
{
    publish({
        smbios_structure(0, Blob{0, 0}),
        smbios_structure(1, Blob(4), {"short"}),
        smbios_structure(1, Blob(23), {"long"}),
        smbios_structure(2, Blob(4), {"one", "two"}),
        smbios_oem_strings({"key", "other=1", "key=first", "key=second", "empty="}),
        smbios_oem_strings({"later=1"}),
        smbios_structure(127, {}),
        smbios_structure(3, {}),
    });

    const Bytes board = smbios_find_structure(SmbiosType::baseboard, 8);
    EXPECT_EQ(smbios_get_string(board, 0), std::nullopt);
    EXPECT_EQ(smbios_get_string(board, 1), "one");
    EXPECT_EQ(smbios_get_string(board, 2), "two");
    EXPECT_EQ(smbios_get_string(board, 3), std::nullopt);
    EXPECT_EQ(smbios_get_string(board, 4), std::nullopt);
    EXPECT_TRUE(smbios_find_structure(SmbiosType::system, 27).empty()) << "only the first of a type counts";
    EXPECT_TRUE(smbios_find_structure(SmbiosType{3}, 4).empty()) << "it lies past the end marker";

    EXPECT_EQ(smbios_find_oem_string("key="), "first");
    EXPECT_EQ(smbios_find_oem_string("empty="), "");
    EXPECT_EQ(smbios_find_oem_string("later="), std::nullopt);
}

TEST_F(Smbios, NeverReadsPastATruncatedTable)
{
    Blob whole = fake::smbios_baseboard("Boardworks", "B7");
    const size_t board_size = whole.size();
    fake::append(whole, smbios_oem_strings({"key=value"}));

    for (size_t size = 0; size <= whole.size(); ++size) {
        start_afresh();
        auto& tpm = firmware.add<fake::Tpm>();
        firmware.add<fake::SmbiosTable>(fake::blob(Bytes{whole}.first(size)));
        EXPECT_EQ(smbios_find_oem_string("key=").has_value(), size >= whole.size() - 1) << size;
        measure_smbios();
        EXPECT_EQ(tpm.measurements.size(), (size >= board_size) + (size == whole.size())) << size;
    }
}

TEST_F(Smbios, MeasuresTheMachinesIdentityWithoutItsWakeUpType)
{
    const Blob woken = smbios_structure(1, Blob(21, 6), {"Acme"});
    Blob neutral = woken;
    neutral[24] = 0;
    const Blob too_short_to_say = smbios_structure(1, Blob(20, 6), {"Acme"});
    const Blob board = fake::smbios_baseboard("Boardworks", "B7");
    const Blob first = smbios_oem_strings({"a"});
    const Blob second = smbios_oem_strings({"b"});
    publish({first, smbios_structure(4, Blob(20)), woken, too_short_to_say, board, second});

    measure_smbios();
    EXPECT_EQ(variable(u"LoaderPcrSMBIOS"), std::nullopt) << "there is no TPM yet";

    auto& tpm = firmware.add<fake::Tpm>();
    measure_smbios();
    EXPECT_EQ(variable(u"LoaderPcrSMBIOS"), "1");
    measure_smbios();
    EXPECT_THAT(tpm.measurements, ElementsAre(tagged_event(1, first, 0xc0b3bd23, u"smbios:type11"),
                                              tagged_event(1, neutral, 0xd5cb7cbc, u"smbios:type1"),
                                              tagged_event(1, too_short_to_say, 0xd5cb7cbc, u"smbios:type1"),
                                              tagged_event(1, board, 0xe0d47bc8, u"smbios:type2"),
                                              tagged_event(1, second, 0xc0b3bd23, u"smbios:type11")));
}

TEST_F(Smbios, AnAnnouncementThatOutlivedAResetIsNoReasonToSkip)
{
    const auto& tpm = firmware.add<fake::Tpm>();
    publish({fake::smbios_baseboard("Boardworks", "B7")});
    firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderPcrSMBIOS", fake::utf16_blob(u"1"),
                           EFI_VARIABLE_NON_VOLATILE | fake::Variables::volatile_attributes);
    measure_smbios();
    EXPECT_THAT(tpm.measurements, SizeIs(1));
}

TEST_F(Smbios, AFailedMeasurementIsNotAnnounced)
{
    auto& registers = firmware.add<fake::CcRegisters>();
    publish({fake::smbios_baseboard("Boardworks", "B7"), smbios_oem_strings({"a"})});
    firmware.calls.fail("Cc.HashLogExtendEvent", EFI_DEVICE_ERROR, 1);

    measure_smbios();
    EXPECT_THAT(logged(), ElementsAre("Unable to measure SMBIOS structure (smbios:type2): Device error"));
    EXPECT_EQ(registers.measurements.size(), 1);
    EXPECT_EQ(variable(u"LoaderPcrSMBIOS"), std::nullopt);
}

} // namespace
} // namespace vestrel::stub
