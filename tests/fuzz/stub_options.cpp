// Any bytes as the stub's LoadOptions: no text of theirs may reach the kernel unless it was measured.
#include <algorithm>

#include "tests/fuzz/stub_rig.h"
#include "tests/src/boot/events.h"

namespace vestrel::fuzz {

using namespace fake;
using namespace test;

std::vector<Blob> seeds()
{
    // The number in the fourth is the largest that 32 bits hold, far beyond the two profiles that
    // try_input adds. The third and the last hold control characters.
    return {utf16_blob(u"root=/dev/vda2 quiet é€😀"), utf16_blob(u"@1"), utf16_blob(u"@0  a\x7f b "),
            utf16_blob(u"@4294967295 a"), utf16_blob(u"a\tb")};
}

void try_input(Bytes input)
{
    StubRig rig;
    const auto& tpm = rig.firmware.add<Tpm>();
    rig.firmware.image.set_load_options(blob(input));
    // Two profiles give both @0 and @1 something to select.
    rig.boot(unified_file().add(".profile", "ID=a").add(".profile", "ID=b").add(".cmdline", "own"));

    if (!rig.kernel.received) {
        require(rig.firmware.console.text().contains("per-profile"), "only a missing profile ends the boot");
        return;
    }
    const auto& line = rig.kernel.received->command_line;
    // With no line, or the image's own, no text of the options has reached the kernel.
    if (!line || line == u"own")
        return;
    require(std::ranges::count(tpm.measurements, command_line_event(*line)) == 1,
            "the command line was measured");
    // A tab (0x09) fails this, while é (0xe9) and both halves of a surrogate pair pass.
    require(std::ranges::all_of(*line, [](char16_t unit) { return unit >= u' ' && unit != 0x7f; }),
            "the command line has no control character");
}

} // namespace vestrel::fuzz
