// What the fuzzers that take a flattened devicetree share: a mutator that reaches the header's words, which
// libFuzzer cannot see compared inside libfdt (linking trees.cpp puts it in place of libFuzzer's own), and
// a guard for the judges that ask libfdt.
#pragma once

#include "base/bytes.h"

namespace vestrel::fuzz {

/// A version and the oldest one that it is compatible with, which libfdt reads together.
void set_versions(MutableBytes tree, u32 version, u32 last_compatible);

/// libfdt takes a property's length as a signed number, so one of 2^31 or more steps back: its full check
/// passes such a tree, and it never ends reading one whose step leads back onto the same property. Only for
/// a tree whose header libfdt has checked, and that lies whole in memory.
bool has_length_that_steps_back(const void* tree);

} // namespace vestrel::fuzz
