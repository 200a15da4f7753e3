// The addons of the stub's volume, whose command lines are joined into one.
#include <cstdio>
#include <cstring>

#include "bench/doors/growth.h"
#include "bench/doors/stub_volume.h"
#include "src/boot/addons.h"
#include "tests/src/boot/pe_file.h"

namespace vestrel::bench {
namespace {

using namespace stub;

/// Under Secure Boot these can be copies of one signed addon, each under another name. Joined one at a time,
/// the line is copied anew for each. An addon's name needs a long-name entry, so a FAT directory holds at
/// most 32,767 of them.
const bool command_lines = add_door({
    .name = "addon command lines",
    .shape = "addons with a 64-character .cmdline",
    .unit = "addons",
    .small = 8000,
    .large = 32000,
    .prepare =
        [](std::size_t n) {
            auto machine = volume_machine();
            const fake::Blob addon = test::PeFile{}.add(".cmdline", std::string(64, 'x')).bytes();
            for (std::size_t i = 0; i < n; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "a%06zu.addon.efi", i);
                machine->volume.add_file(
                    u"\\loader\\addons\\" + std::u16string{name, name + std::strlen(name)}, addon);
            }
            return [machine, n] {
                Addons addons;
                must(load_addons(machine->firmware.image.handle, machine->firmware.image, u"\\loader\\addons",
                                 {}, addons));
                if (addons.command_line.view().size() != n * 65 - 1)
                    std::fprintf(stderr, "addon command lines: the line came out wrong\n");
            };
        },
});

} // namespace
} // namespace vestrel::bench
