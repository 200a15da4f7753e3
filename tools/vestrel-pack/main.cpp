// vestrel-pack assembles the files of the boot chain: the loader round a kernel, and unified or addon images.
#include <iostream>

#include "tools/vestrel-pack/arguments.h"
#include "tools/vestrel-pack/templates.h"
#include "tools/vestrel-pack/zimg.h"

namespace vestrel::pack {
namespace {

constexpr int exit_bad_input = 1;
constexpr int exit_bad_usage = 2;

Result<FileContents> wrap_in_loader(Bytes image, std::optional<u64> code_size)
{
    return build_zimg(bare_loader(), TRY(compress_kernel(image, code_size)));
}

OrMessage<> pack_zimg(const Arguments& arguments)
{
    const auto image = read_input(arguments.kernel);
    if (!image)
        return std::unexpected{image.error()};
    const auto file = wrap_in_loader(*image, arguments.code_size);
    return file ? write_output(arguments.output, *file) : blame(arguments.kernel, file.error());
}

/// Only the kernel is looked into: the stub can do without any other section that it cannot read.
OrMessage<FileContents> read_section(const SectionArgument& section)
{
    auto contents = read_input(section.path);
    if (contents && section.name == ".linux") {
        if (const auto headers = PeHeaders::read(*contents); !headers)
            return blame(section.path, headers.error());
    }
    return contents;
}

OrMessage<> pack_image(const Arguments& arguments)
{
    std::vector<FileContents> inputs;
    std::vector<NewSection> sections;
    inputs.reserve(arguments.sections.size());
    for (const SectionArgument& section : arguments.sections) {
        auto contents = read_section(section);
        if (!contents)
            return std::unexpected{contents.error()};
        sections.push_back({section.name, inputs.emplace_back(*std::move(contents))});
    }
    const auto file = append_sections(arguments.addon ? bare_addon() : bare_stub(), sections);
    return file ? write_output(arguments.output, *file) : blame(arguments.output, file.error());
}

int run(std::span<const std::string> words)
{
    const auto arguments = parse_arguments(words);
    if (!arguments) {
        std::cerr << "vestrel-pack: " << arguments.error() << " (see --help)\n";
        return exit_bad_usage;
    }
    if (arguments->command == Arguments::Command::help) {
        std::cout << usage;
        return 0;
    }

    const auto done =
        arguments->command == Arguments::Command::zimg ? pack_zimg(*arguments) : pack_image(*arguments);
    if (!done)
        std::cerr << "vestrel-pack: " << done.error() << '\n';
    return done ? 0 : exit_bad_input;
}

} // namespace
} // namespace vestrel::pack

int main(int count, char** words)
{
    return vestrel::pack::run(std::vector<std::string>(words + 1, words + count));
}
