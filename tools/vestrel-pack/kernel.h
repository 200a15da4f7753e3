// Turns a kernel Image into what the loader carries.
#pragma once

#include <optional>

#include "tools/vestrel-pack/pe_file.h"

namespace vestrel::pack {

struct CompressedKernel {
    FileContents gzip_member;
    u32 code_size;
};

/// One gzip member of `data` and then `padding` zero bytes, with no name, time or other optional field.
Result<FileContents> gzip(Bytes data, u64 padding = 0);

/// The loader allocates only what inflates, so the Image is padded to its size in memory, in whole pages.
/// Unless it is given, the code size is where the Image's PE header puts its first writable section.
Result<CompressedKernel> compress_kernel(Bytes image, std::optional<u64> code_size = std::nullopt);

} // namespace vestrel::pack
