// Event records and the two routes of a measurement.
#include "src/boot/measure.h"

#include "tests/firmware/security.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using fake::CcRegisters;
using fake::from_hex;
using fake::Measurement;
using fake::Tpm;
using test::must;

class Measure : public test::StubTest {
protected:
    const fake::Blob data = fake::blob("data");
};

TEST_F(Measure, BothRoutesAreExtendedAndOnlyTheTpmKeepsTheTag)
{
    const auto& tpm = firmware.add<Tpm>();
    const auto& cc = firmware.add<CcRegisters>();
    EXPECT_TRUE(must(tpm_log_tagged_event(12, data, 0x11223344, u"a")));
    EXPECT_TRUE(must(tpm_log_ipl_event(11, data, u"")));

    EXPECT_THAT(tpm.measurements,
                ElementsAre(Measurement{12, 6, data, from_hex("44332211 04000000 6100 0000")},
                            Measurement{11, 13, data, from_hex("0000")}));
    EXPECT_THAT(cc.measurements,
                ElementsAre(Measurement{CcRegisters::first_register + 12, 13, data, from_hex("6100 0000")},
                            Measurement{CcRegisters::first_register + 11, 13, data, from_hex("0000")}));
}

TEST_F(Measure, AProtocolOfNoUseCountsAsAbsent)
{
    auto& tpm = firmware.add<Tpm>();
    auto& cc = firmware.add<CcRegisters>();
    cc.capability.SupportedEventLogs = 1;
    for (const auto& [size, present] : {std::pair{0, 1}, {16, 1}, {36, 2}}) {
        tpm.capability.Size = size;
        tpm.capability.TPMPresentFlag = present;
        EXPECT_FALSE(must(tpm_log_ipl_event(11, data, u"a")));
    }

    cc.capability.SupportedEventLogs = 2;
    EXPECT_TRUE(must(tpm_log_ipl_event(11, data, u"a")));
    EXPECT_FALSE(must(tpm_log_ipl_event(pcr::none, data, nullptr)));
    EXPECT_THAT(cc.measurements, SizeIs(1));
    EXPECT_THAT(tpm.measurements, IsEmpty());
}

TEST_F(Measure, AFailureOnTheFirstRouteKeepsTheTpmUntouched)
{
    const auto& tpm = firmware.add<Tpm>();
    firmware.add<CcRegisters>();
    firmware.calls.fail("Cc.MapPcrToMrIndex");
    EXPECT_EQ(tpm_log_load_options(u"quiet").error(), EFI_NOT_FOUND);
    EXPECT_THAT(tpm.measurements, IsEmpty());
    EXPECT_THAT(
        logged(),
        ElementsAre(
            "Unable to add load options (i.e. kernel command) line measurement to PCR 12: Not found"));
}

TEST_F(Measure, ActiveBanksFallBackToNoneOrAll)
{
    EXPECT_EQ(tpm_get_active_pcr_banks(), 0);
    auto& tpm = firmware.add<Tpm>();
    EXPECT_EQ(tpm_get_active_pcr_banks(), 6);

    firmware.calls.fail("Tcg2.GetActivePcrBanks");
    EXPECT_EQ(tpm_get_active_pcr_banks(), 0);
    tpm.capability.ProtocolVersion = {1, 0};
    EXPECT_EQ(tpm_get_active_pcr_banks(), 0xffffffff);
    EXPECT_THAT(logged(), ElementsAre("Failed to get TPM2 active PCR banks, assuming none: Device error"));
}

} // namespace
} // namespace vestrel::stub
