// Inputs and outputs may be pipes, so nothing here seeks or asks for a size.
#include "tools/vestrel-pack/files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "base/owner.h"

namespace vestrel::pack {
namespace {

namespace fs = std::filesystem;

using Stream = Owner<std::FILE, std::fclose>;

// Reads whole inputs into memory and writes whole outputs, turning a failure into a message that
// begins with the path. A regular file is replaced through a draft beside it, so the old contents
// stay in place until the new ones are complete; devices and pipes are written directly.
std::unexpected<std::string> system_failure(const std::string& path)
{
    return blame(path, std::strerror(errno));
}

bool write_whole(const std::string& path, const char* mode, Bytes contents)
{
    Stream stream{std::fopen(path.c_str(), mode)};
    // Closing is part of the write, since buffered bytes may fail only then; `release` gives the
    // stream up so that it is not closed twice.
    return stream && std::fwrite(contents.data(), 1, contents.size(), stream.get()) == contents.size() &&
           std::fclose(stream.release()) == 0;
}

} // namespace

std::unexpected<std::string> blame(const std::string& path, std::string_view what)
{
    return std::unexpected{path + ": " + std::string{what}};
}

std::unexpected<std::string> blame(const std::string& path, Problem problem)
{
    return blame(path, std::string{describe(problem)} + std::string{remedy(problem)});
}

OrMessage<FileContents> read_input(const std::string& path)
{
    const Stream stream{std::fopen(path.c_str(), "rb")};
    if (!stream)
        return system_failure(path);

    FileContents contents;
    std::array<u8, 64 * KiB> chunk;
    while (const size_t size = std::fread(chunk.data(), 1, chunk.size(), stream.get())) {
        // Tested before the chunk is added, so even an endless pipe is given up before the
        // contents pass `UINT32_MAX` bytes.
        if (contents.size() + size > UINT32_MAX)
            return blame(path, Problem::too_large);
        contents.insert(contents.end(), chunk.begin(), chunk.begin() + size);
    }
    // `fread` returns 0 both at the end and on an error; only `ferror` tells them apart.
    if (std::ferror(stream.get()))
        return system_failure(path);
    if (contents.empty())
        return blame(path, "is empty");
    return contents;
}

OrMessage<> write_output(const std::string& path, Bytes contents)
{
    // A device or a pipe has to be written to, not replaced, and so has the file behind a link.
    std::error_code unknown;
    const fs::file_status status = fs::status(path, unknown);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return write_whole(path, "wb", contents) ? OrMessage<>{} : system_failure(path);
    // Comes back empty if the file does not exist yet, and the path then serves as given.
    const fs::path resolved = fs::canonical(path, unknown);
    const std::string target = resolved.empty() ? path : resolved.string();

    // Shares the target's directory because `rename` cannot cross file systems.
    const std::string draft = target + "." + std::to_string(getpid()) + ".partial";
    if (write_whole(draft, "wbx", contents) && std::rename(draft.c_str(), target.c_str()) == 0)
        return {};
    // Built before `remove`, which may change `errno`.
    const auto failure = system_failure(path);
    std::remove(draft.c_str());
    return failure;
}

} // namespace vestrel::pack
