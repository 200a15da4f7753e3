// The stub's invocation from the shell: its arguments become the kernel's command line.
#include <string>
#include <vector>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "src/boot/cmdline.h"

namespace vestrel::bench {
namespace {

std::function<void()> invoked_with(std::vector<std::u16string> arguments)
{
    struct Shell {
        std::vector<std::u16string> arguments;
        std::vector<const char16_t*> argv;
        efi::EFI_SHELL_PARAMETERS_PROTOCOL protocol{};
    };
    auto shell = std::make_shared<Shell>();
    shell->arguments = std::move(arguments);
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

const bool one_argument = add_door({
    .name = "shell arguments (harmless)",
    .shape = "one argument of the same length",
    .unit = "args",
    .small = 16384,
    .large = 65536,
    .prepare = [](size_t n) { return invoked_with({std::u16string(2 * n - 1, u'a')}); },
});

} // namespace
} // namespace vestrel::bench
