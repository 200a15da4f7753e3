// The tool's input and output files. A failure comes as the line that tells the user about it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tools/vestrel-pack/pe_file.h"

namespace vestrel::pack {

template <class T = void>
using OrMessage = std::expected<T, std::string>;

/// The line that says what is wrong with a file: its name, a colon and `what`.
std::unexpected<std::string> blame(const std::string& path, std::string_view what);
std::unexpected<std::string> blame(const std::string& path, Problem problem);

/// An empty file is refused.
OrMessage<FileContents> read_input(const std::string& path);

/// The file appears whole or not at all, and an earlier one stays until then.
OrMessage<> write_output(const std::string& path, Bytes contents);

} // namespace vestrel::pack
