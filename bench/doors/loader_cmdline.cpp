// The load options: measured whole, converted to the kernel's command line, and read for the loader's keys.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/doors/growth.h"
#include "efi/zimg-loader/cmdline.h"
#include "tests/efi/zimg-loader/rig.h"
#include "tests/firmware/security.h"

namespace vestrel::zimg::test {
namespace {

struct Machine {
    Firmware firmware;
    Rig rig{firmware};
};

/// An "efi" list of empty items with no place to cut it, as long as the load options go: the line is cut
/// back to nothing, and every unit is measured all the same.
std::function<void()> long_load_options(size_t units)
{
    auto machine = std::make_shared<Machine>();
    machine->firmware.add<Tpm>();
    machine->firmware.image.set_load_options(u"\"efi=" + std::u16string(units, u',') + u"\" quiet");
    return [machine] {
        if (!get_and_parse_cmdline(machine->firmware.image)) {
            std::fputs("load options: no command line\n", stderr);
            std::abort();
        }
    };
}

const bool added = bench::add_door({.name = "load options",
                                    .shape = "one quoted efi= list, commas only",
                                    .unit = "units",
                                    .small = 262144,
                                    .large = 1048576,
                                    .prepare = long_load_options});

} // namespace
} // namespace vestrel::zimg::test
