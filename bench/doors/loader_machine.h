// A fake firmware with the loader bound to it, for a door's run to own, and the way a run gives up.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/efi/zimg-loader/rig.h"

namespace vestrel::zimg::test {

struct Machine {
    Firmware firmware;
    Rig rig{firmware};
};

inline std::shared_ptr<Machine> new_machine()
{
    return std::make_shared<Machine>();
}

/// A run that did not get as far as its shape should take it times nothing worth printing.
[[noreturn]] inline void give_up(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

} // namespace vestrel::zimg::test
