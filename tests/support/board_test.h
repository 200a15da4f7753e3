// What every test of a module starts from: a board that fails the test if a rule is broken on it.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "sim/board.h"
#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"
#include "tests/support/results.h"

namespace vestrel::test {

using namespace kernel;
using namespace std::chrono_literals;

/// Tears down and checks when it goes. A failed test gets the kernel log and the seed.
class TestBoard : public sim::Board {
public:
    using Board::Board;
    ~TestBoard();

private:
    bool failed_before_ = testing::Test::HasFailure();
};

/// Runs bring-up, `use` and tear-down once for every n, with the n-th fallible call failing. `use` has
/// to cope with whatever did not come up. Returns how many calls there were.
size_t sweep_failures(const std::string& board, const std::function<void(sim::Board&)>& use = {});

} // namespace vestrel::test
