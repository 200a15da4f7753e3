// The debug file system, and the helpers for a file of it that shows one piece of text and takes a number.
#pragma once

#include "platform/include/fs.h"

namespace vestrel::kernel {

/// A directory. Its files go when it does.
struct dentry;

/// The file opens with `data` as its private data. A failure is no reason for a driver not to work, and
/// so is not reported.
void debugfs_create_file(const char* name, u16 mode, dentry& directory, void* data, const file_operations&);

/// Text that is made by a read from its start, and then read in pieces of any size.
struct seq_file {
    void* data;
};

Result<> single_open(file&, Result<> (*show)(seq_file&), void* data);
void single_release(file&);
Result<size_t> seq_read(file&, UserPointer buffer, size_t count);
Result<> seq_lseek(file&, u64 position);
[[gnu::format(printf, 2, 3)]] void seq_printf(seq_file&, const char* format, ...);

inline seq_file& seq_file_of(file& opened)
{
    return *static_cast<seq_file*>(opened.private_data);
}

/// A number written as in C, perhaps with a newline after it: erange if it is too big, einval for all else.
Result<u32> kstrtouint_from_user(UserPointer text, size_t count);

} // namespace vestrel::kernel
