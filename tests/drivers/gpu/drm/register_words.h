// What the display tests check a model's registers with: the words that they should hold now.
#pragma once

#include <vector>

#include "sim/hardware/register_block.h"
#include "tests/support/board_test.h"

namespace vestrel::test {

/// Names every word that differs, so one failure shows the whole of what went wrong.
inline testing::AssertionResult holds(const sim::RegisterBlock& registers,
                                      const std::vector<sim::Write>& expected)
{
    testing::AssertionResult failure = testing::AssertionFailure();
    bool all = true;
    for (const sim::Write& word : expected) {
        if (registers[word.offset] != word.value) {
            all = false;
            failure << host::format("\n  expected %#x at %#x, found %#x", word.value, word.offset,
                                    registers[word.offset]);
        }
    }
    return all ? testing::AssertionSuccess() : failure;
}

} // namespace vestrel::test
