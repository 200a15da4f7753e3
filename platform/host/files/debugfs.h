// The debug file system, for the services that own a directory of it and for a process that opens a file.
#pragma once

#include <memory>
#include <string>

#include "platform/include/debugfs.h"

namespace vestrel::kernel {

struct dentry : Pinned {
    explicit dentry(std::string directory_path) : path(std::move(directory_path)) {}
    ~dentry();

    const std::string path;
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// Closed when it goes. Once the file has been removed, every call gives eio.
class DebugFile : file {
public:
    /// By its path, or by as much of the end of that as tells it apart; enoent when there is none.
    static Result<std::unique_ptr<DebugFile>> open(std::string_view path);
    ~DebugFile();

    u16 mode() const { return mode_; }
    /// Empty at the end of the file.
    Result<std::string> read(size_t count = 4096);
    Result<size_t> write(std::string_view text);
    Result<> seek(u64 to);

private:
    friend struct kernel::dentry;

    DebugFile() = default;
    void close();

    const dentry* directory_ = nullptr;
    const file_operations* ops_ = nullptr;
    u16 mode_ = 0;
};

} // namespace vestrel::kernel::host
