// The load options, converted to the kernel's command line and read for the loader's keys.
#include <string>

#include "bench/doors/growth.h"
#include "bench/doors/loader_machine.h"
#include "efi/zimg-loader/cmdline.h"

namespace vestrel::zimg::test {
namespace {

/// An "efi" list of empty items with no place to cut it, as long as the load options go: the line is cut
/// back to nothing. Without a TPM, the measurement of every unit, which is the firmware's hash, is not
/// timed: what is left is the loader's own reading of the options.
std::function<void()> long_load_options(size_t units)
{
    auto machine = new_machine();
    machine->firmware.image.set_load_options(u"\"efi=" + std::u16string(units, u',') + u"\" quiet");
    return [machine] {
        if (!get_and_parse_cmdline(machine->firmware.image))
            give_up("load options: no command line");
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
