// Running an outside program as the judge of something that a test has produced.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vestrel::test {

struct CommandResult {
    /// 0 for success.
    int status;
    /// Standard output and standard error together.
    std::string output;
};

/// Runs a shell command in which "{}" stands for a file that holds `input`.
inline CommandResult run_command(std::string command, std::string_view input)
{
    const auto file = std::filesystem::temp_directory_path() / ("vestrel-test-" + std::to_string(getpid()));
    std::ofstream{file, std::ios::binary} << input;
    command.replace(command.find("{}"), 2, "'" + file.string() + "'");

    CommandResult result{};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    for (int character = 0; (character = std::fgetc(pipe)) != EOF;)
        result.output += static_cast<char>(character);
    result.status = pclose(pipe);
    std::filesystem::remove(file);
    return result;
}

} // namespace vestrel::test
