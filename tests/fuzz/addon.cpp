// Any bytes as an addon, which must never keep the kernel from being started.
#include "tests/fuzz/stub_rig.h"

namespace vestrel::fuzz {

using namespace fake;
using namespace test;

std::vector<Blob> seeds()
{
    return {full_addon().bytes(), full_addon().add(".efifw", efifw_for("fw")).bytes(),
            PeFile{}.add(".cmdline", " é€😀\t\n").bytes()};
}

void try_input(Bytes input)
{
    StubRig rig;
    rig.firmware.add<Volume>().add_file(u"loader\\addons\\a.addon.efi", input);
    rig.boot(unified_file().add(".cmdline", "own").add(".uname", "6.1"));
    require(rig.kernel.received.has_value(), "the kernel is started");
    require(rig.kernel.received->command_line.value_or(u"").starts_with(u"own"),
            "an addon only adds to the command line");
}

} // namespace vestrel::fuzz
