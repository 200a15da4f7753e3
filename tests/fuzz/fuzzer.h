// What a fuzzer defines, and how it reports a finding that no sanitizer would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace vestrel::fuzz {

/// Valid inputs to start from, built by the tests' own helpers.
std::vector<std::vector<u8>> seeds();

/// Feeds one input to the code under test.
void try_input(Bytes input);

/// Ends the run as a crash does, unless the condition holds.
void require(bool condition, std::string_view expectation);
void require_no_problems(const std::vector<std::string>& problems);

} // namespace vestrel::fuzz
