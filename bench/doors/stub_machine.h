// A fake firmware with the stub's globals pointed at it, owned by the run that a door times.
#pragma once

#include <memory>

#include "tests/firmware/firmware.h"
#include "tests/src/boot/full_machine.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::bench {

/// The machine that the hardware IDs of `test::hwids_for` name.
inline std::shared_ptr<fake::Firmware> stub_machine()
{
    auto firmware = std::make_shared<fake::Firmware>();
    test::load_stub(*firmware);
    test::add_identity(*firmware);
    return firmware;
}

} // namespace vestrel::bench
