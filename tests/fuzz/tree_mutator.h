// For the fuzzers that take a flattened devicetree: a mutator that reaches the header's words, which
// libFuzzer cannot see compared inside libfdt. Linking tree_mutator.cpp puts it in place of libFuzzer's own.
#pragma once

#include "base/bytes.h"

namespace vestrel::fuzz {

/// A version and the oldest one that it is compatible with, which libfdt reads together.
void set_versions(MutableBytes tree, u32 version, u32 last_compatible);

} // namespace vestrel::fuzz
