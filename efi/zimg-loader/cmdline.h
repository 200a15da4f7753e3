// From the image's LoadOptions to the kernel's command line.
#pragma once

#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

/// Measures the raw LoadOptions and converts them. EFI_OUT_OF_RESOURCES if there is no memory for that.
Result<Pool<char>> convert_load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL& image);

/// The command line, whose options have been applied.
Result<Pool<char>> get_and_parse_cmdline(const EFI_LOADED_IMAGE_PROTOCOL& image);

} // namespace vestrel::zimg
