// A small machine on which the fuzzers boot the whole stub.
#pragma once

#include "src/boot/stub.h"
#include "tests/firmware/platform.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/full_machine.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {

struct StubRig {
    StubRig()
    {
        // Little memory, since all that an input gets allocated has to be poisoned.
        firmware.memory.set_map({{fake::Memory::default_ram.start, 8 * MiB / efi::EFI_PAGE_SIZE}});
        firmware.memory.pool_limit = MiB;
        firmware.add<fake::MemoryAttributes>();
        test::add_identity(firmware);
    }

    /// Boots the image that the firmware has loaded. Whatever that holds, the stub has to come back and to
    /// leave nothing behind.
    void boot()
    {
        test::load_stub(firmware);
        const auto outcome =
            firmware.run([&] { return stub::stub_entry(firmware.image.handle, &firmware.system_table); });
        require(outcome != fake::halted, "the stub does not halt");
        require_no_problems(firmware.problems());
    }

    void boot(const test::PeFile& image)
    {
        require(firmware.image.load(image.bytes()) == efi::EFI_SUCCESS, "the image loads");
        boot();
    }

    fake::Firmware firmware;
    test::StandInKernel kernel;
};

} // namespace vestrel::fuzz
