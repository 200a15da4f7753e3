// Puts a compressed kernel into the loader.
#pragma once

#include "tools/vestrel-pack/kernel.h"

namespace vestrel::pack {

/// `bare_loader` is the loader as efi/zimg-loader/layout.S describes it, linked without a payload.
Result<FileContents> build_zimg(Bytes bare_loader, const CompressedKernel& kernel);

} // namespace vestrel::pack
