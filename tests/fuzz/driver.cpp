// Connects a fuzzer to libFuzzer, and adds two options. "--corpus=FOLDER" writes the seeds to that folder
// and fuzzes from it; "--fresh-corpus=FOLDER" empties it first.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/fuzz/fuzzer.h"

namespace vestrel::fuzz {
namespace {

void write_seeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    size_t number = 0;
    for (const auto& seed : seeds()) {
        std::ofstream file{folder / ("seed-" + std::to_string(++number)), std::ios::binary};
        file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
}

} // namespace

void require(bool condition, std::string_view expectation)
{
    if (!condition)
        require_no_problems({"expected that " + std::string{expectation}});
}

void require_no_problems(const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems)
        std::cerr << "fuzzer: " << problem << '\n';
    if (!problems.empty())
        std::abort();
}

extern "C" int LLVMFuzzerInitialize(int* count, char*** arguments)
{
    for (char*& argument : std::span{*arguments, static_cast<size_t>(*count)}) {
        const std::string_view text = argument;
        const bool fresh = text.starts_with("--fresh-corpus=");
        if (!fresh && !text.starts_with("--corpus="))
            continue;

        // What libFuzzer then sees is a plain folder name.
        argument += text.find('=') + 1;
        if (fresh)
            std::filesystem::remove_all(argument);
        write_seeds(argument);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    try_input({data, size});
    return 0;
}

} // namespace vestrel::fuzz
