// The kernel's command line: the shell's arguments that make it, and the search for a console in it.
#include <string>
#include <vector>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "src/boot/cmdline.h"
#include "src/boot/console.h"
#include "src/boot/efi-string.h"

namespace vestrel::bench {
namespace {

// The strings, the pointers to them and the protocol share one block that the returned run keeps
// alive beside the firmware, because the protocol is installed by address.
std::function<void()> invoked_with(std::vector<std::u16string> arguments)
{
    // Each member points into the one above it: `argv` at the strings' buffers, `protocol` at
    // `argv`'s array. Behind a shared pointer those addresses stay good when the run itself is
    // copied.
    struct Shell {
        std::vector<std::u16string> arguments;
        std::vector<const char16_t*> argv;
        efi::EFI_SHELL_PARAMETERS_PROTOCOL protocol{};
    };
    auto shell = std::make_shared<Shell>();
    shell->arguments = std::move(arguments);
    // This must come before the pointers are taken: an insertion at the front moves every string,
    // and a short one keeps its letters inside the string object. With it, `Argc` is one more than
    // the arguments passed in.
    shell->arguments.insert(shell->arguments.begin(), u"vestrel.efi");
    for (const std::u16string& argument : shell->arguments)
        shell->argv.push_back(argument.c_str());
    shell->protocol = {.Argv = shell->argv.data(), .Argc = shell->argv.size()};

    auto firmware = stub_machine();
    firmware->handles.install(&shell->protocol, firmware->image.handle);
    return [firmware, shell] { (void)stub::process_arguments(firmware->image.handle, firmware->image); };
}

const bool many_arguments = add_door({
    .name = "shell arguments",
    .shape = "one-letter arguments",
    .unit = "args",
    .small = 16384,
    .large = 65536,
    .prepare = [](size_t n) { return invoked_with(std::vector<std::u16string>(n, u"a")); },
});

// As long as `n` single letters with `n - 1` separators between them: 32,767 units for 16,384.
const bool one_argument = add_door({
    .name = "shell arguments (harmless)",
    .shape = "one argument of the same length",
    .unit = "args",
    .small = 16384,
    .large = 65536,
    .prepare = [](size_t n) { return invoked_with({std::u16string(2 * n - 1, u'a')}); },
});

std::function<void()> console_searched_in(const std::u16string& line)
{
    return [firmware = stub_machine(), line] {
        // Copied anew in each run, so that every run searches the same text whatever the call does
        // to its string.
        stub::String16 command_line = stub::str16_dup_n(line);
        stub::cmdline_append_console(command_line);
    };
}

/// Every word but the last letter of the one that the search looks for.
const bool near_misses = add_door({
    .name = "console= search",
    .shape = "\" console\" again and again",
    .unit = "units",
    .small = 1 << 20,
    .large = 4 << 20,
    .prepare =
        [](size_t n) {
            std::u16string line;
            // A word is 8 units with its space, and both sizes divide by 8, so the line is exactly
            // `n` units: 131,072 words for the small one.
            while (line.size() + 8 <= n)
                line += u" console";
            return console_searched_in(line);
        },
});

const bool no_misses = add_door({
    .name = "console= search (harmless)",
    .shape = "one letter again and again",
    .unit = "units",
    .small = 1 << 20,
    .large = 4 << 20,
    .prepare = [](size_t n) { return console_searched_in(std::u16string(n, u'a')); },
});

} // namespace
} // namespace vestrel::bench
