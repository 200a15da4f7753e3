/*
 * Turns the rules broken on a board into test failures, and repeats a use of it with one fallible
 * call failing at a time.
 */
#include "tests/support/board_test.h"

#include <iostream>

namespace vestrel::test {

TestBoard::~TestBoard()
{
    for (const std::string& broken : finish())
        ADD_FAILURE() << broken;
    // Checked after the loop above, so that a broken rule also prints the log.
    if (!failed_before_ && testing::Test::HasFailure()) {
        std::cout << "kernel log with seed " << seed() << ":\n";
        host::print_log(std::cout, LogLevel::info);
    }
}

size_t sweep_failures(const std::string& name, const std::function<void(sim::Board&)>& use)
{
    size_t n = 0;
    for (; !testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE(name + ", with fallible call " + std::to_string(n) + " failing");
        TestBoard board{name};
        board.power_on();
        host::fail_nth_call(n);
        std::ignore = board.bring_up();
        if (use)
            use(board);
        board.tear_down();
        // Call n was never reached, so there are n calls: with 3, the round for n = 3 ends the
        // loop.
        if (host::nth_call_failed().empty())
            break;
    }
    return n;
}

} // namespace vestrel::test
