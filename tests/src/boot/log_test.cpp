// Log lines, the pause, the halts and the stack guard.
#include "src/boot/stack-guard.h"
#include "tests/firmware/security.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;

class Log : public test::StubTest {
protected:
    void expect_halt(void (*action)())
    {
        EXPECT_EQ(firmware.run([=] { return action(), EFI_SUCCESS; }), fake::halted);
        EXPECT_THAT(firmware.clock.stalls, Each(60'000'000));
    }
};

TEST_F(Log, ALineHasItsPlaceItsColourAndALineOfItsOwn)
{
    firmware.console.mode.CursorColumn = 5;
    firmware.console.mode.Attribute = 0x17;
    const std::string line = std::to_string(__LINE__ + 1);
    EXPECT_EQ(log_warning(EFI_NOT_FOUND, "x\n%s: %m", "y"), EFI_NOT_FOUND);
    // The path is a relative one: no image tells where it was built.
    EXPECT_THAT(firmware.console.text(), MatchesRegex("\n([^/].*)?tests/src/boot/log_test.cpp:" + line +
                                                      "@TestBody: x\ny: Not found\n"));
    // The attribute is set anew after the inner line feed, by way of its dim twin.
    EXPECT_THAT(firmware.console.attributes_set, ElementsAre(0x0e, 0x06, 0x0e, 0x17));
}

TEST_F(Log, LevelsAboveTheMaximumAreNeitherShownNorCounted)
{
    EXPECT_EQ(log_debug(EFI_ABORTED, "hidden"), EFI_ABORTED);
    log_pause();
    EXPECT_THAT(firmware.calls.log(), IsEmpty());

    log_max_level = LogLevel::debug;
    for (int level = 0; level < 8; ++level) {
        log_message(EFI_SUCCESS, LogLevel{level}, "shown");
        EXPECT_EQ(firmware.console.writes.back().attribute, "\x0c\x0c\x0c\x0c\x0e\x0f\x0f\x07"[level]);
    }
}

TEST_F(Log, NamesStatusesOrShowsTheirNumber)
{
    for (const u64 status :
         {u64{7}, u64{8}, EFI_ERROR_BIT, EFI_ERROR_BIT | 26, EFI_ERROR_BIT | 35, EFI_ERROR_BIT | 36})
        log_error(EFI_STATUS{status}, "%m");
    EXPECT_THAT(logged(), ElementsAre("Reset required", "0x8", "Error", "Security violation", "HTTP error",
                                      "0x8000000000000024"));
}

TEST_F(Log, PausesForEachLineUpToTenSeconds)
{
    for (const int lines : {3, 0, 9}) {
        for (int i = 0; i < lines; ++i)
            log_error("line");
        log_pause();
    }
    EXPECT_THAT(firmware.clock.stalls, ElementsAre(7'500'000, 10'000'000));
}

TEST_F(Log, AFailedAllocationIsAnAssertion)
{
    firmware.calls.fail("AllocatePool", EFI_OUT_OF_RESOURCES, 1);
    expect_halt([] { xmalloc(1); });
    EXPECT_THAT(firmware.console.text(),
                ContainsRegex(
                    "@efi_assert: vestrel-boot: Assertion 'BS->AllocatePool\\(EfiLoaderData, size, &p\\) == "
                    "EFI_SUCCESS' failed at .*memory.cpp:[0-9]+@xmalloc, halting.\n"));
}

TEST_F(Log, AnAssertionWhileOneIsReportedPanics)
{
    firmware.calls.fail("AllocatePool");
    expect_halt([] { xmalloc(1); });
    EXPECT_EQ(firmware.console.writes.back().text, u"vestrel-boot: Nested assertion failure, halting.");
    EXPECT_EQ(firmware.console.writes.back().attribute, 0x0c);
}

TEST_F(Log, OnlyPanicsAreShownBelowTheErrorLevel)
{
    log_max_level = LogLevel::crit;
    expect_halt([] { xmalloc_multiply(SIZE_MAX, 2); });
    EXPECT_EQ(firmware.console.text(), "");
    expect_halt(stack_check_failed);
    expect_halt(abort_unknown_error);
    EXPECT_EQ(firmware.console.text(),
              "vestrel-boot: Stack check failed, halting.\nvestrel-boot: Unknown error, halting.");
}

TEST_F(Log, TheStackGuardComesFromTheRngOrAtLeastChanges)
{
    const u64 built_in = stack_guard;
    stack_guard_init();
    EXPECT_NE(stack_guard, built_in);

    firmware.add<fake::Rng>();
    stack_guard_init();
    EXPECT_EQ(stack_guard, 0x0807060504030201);
}

} // namespace
} // namespace vestrel::stub
