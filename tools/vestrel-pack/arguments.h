// The tool's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vestrel-pack/files.h"

namespace vestrel::pack {

// Holds what the command line hands to the rest of the tool: the usage text, the parsed form, and
// the parser that turns words into that form or into a message. Parsing opens no files; paths are
// only recorded.
inline constexpr std::string_view usage = R"(usage: vestrel-pack zimg IMAGE [--code-size N] -o FILE
       vestrel-pack image [--addon] --section NAME=FILE ... -o FILE

zimg    Compresses an AArch64 kernel Image into the loader, a UEFI application.
          --code-size N         the bytes of code at the Image's start, in decimal or 0x hexadecimal;
                                needed only if no PE header tells the Image's code from its data;
                                a multiple of 4096, since firmware protects whole pages

image   Appends sections to the boot stub, in the order given, to make a unified kernel image.
          --section NAME=FILE   .linux (from `vestrel-pack zimg`), .cmdline, .initrd, .osrel, .dtb, ...;
                                a name may be repeated, and each .profile starts a profile
          --addon               makes an addon image in place of a unified one

The same inputs give the same bytes. Sign the result with sbsign.
)";

struct SectionArgument {
    std::string name;
    std::string path;
};

// Which fields are filled depends on `command`: `kernel` and `code_size` go with zimg, `sections`
// and `addon` with image. For help all the others keep their defaults, even `output`, so look at
// `command` first.
struct Arguments {
    enum class Command { help, zimg, image };

    Command command = Command::help;
    std::string output;
    std::string kernel;
    // Empty if the option was not given, which stays distinct from a given 0.
    std::optional<u64> code_size;
    std::vector<SectionArgument> sections;
    bool addon = false;
};

/// `words` is without the program's name.
OrMessage<Arguments> parse_arguments(std::span<const std::string> words);

} // namespace vestrel::pack
