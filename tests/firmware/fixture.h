// The fake firmware as a GoogleTest fixture: any of its problems fails the test.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <ostream>

#include "tests/firmware/firmware.h"
#include "tests/support/results.h"

namespace vestrel::efi {

inline void PrintTo(EFI_STATUS status, std::ostream* out)
{
    const u64 code = std::to_underlying(status);
    *out << (code & EFI_ERROR_BIT ? "EFI error " : "EFI status ") << (code & ~EFI_ERROR_BIT);
}

} // namespace vestrel::efi

namespace vestrel::fake {

inline void PrintTo(const Outcome& outcome, std::ostream* out)
{
    if (outcome.ending == Ending::returned)
        *out << "returned " << testing::PrintToString(outcome.status);
    else
        *out << (outcome.ending == Ending::halted ? "halted" : "entered the kernel");
}

class FirmwareTest : public testing::Test {
protected:
    /// Puts the application's globals into their initial state. Runs for every new firmware.
    virtual void power_on() {}

    void SetUp() override { power_on(); }
    void TearDown() override { expect_no_problems(); }

    void expect_no_problems() const
    {
        EXPECT_THAT(firmware.problems(), testing::IsEmpty()) << "The console:\n" << firmware.console.text();
    }

    /// Checks the firmware and puts a bare one in its place: for the next case of a table.
    void start_afresh()
    {
        expect_no_problems();
        std::destroy_at(&firmware);
        std::construct_at(&firmware);
        power_on();
    }

    /// Has `scenario` build a machine and run on it, again and again, with the first fallible call
    /// failing, then the second, and so on, and at last with none. Gives the number of failures tried.
    size_t sweep(const std::function<void()>& scenario)
    {
        for (size_t n = 1;; ++n) {
            firmware.calls.fail_nth(n);
            scenario();
            expect_no_problems();
            if (HasFailure())
                ADD_FAILURE() << "That was with call " << n << " failing: " << firmware.calls.nth_failed();
            if (HasFailure() || firmware.calls.nth_failed().empty()) {
                firmware.calls.fail_nth(0);
                return n - 1;
            }
            start_afresh();
        }
    }

    Firmware firmware;
};

} // namespace vestrel::fake
