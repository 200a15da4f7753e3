// Loads the files that "initrd=" and "dtb=" name.
#pragma once

#include <string_view>

#include "efi/zimg-loader/pages.h"

namespace vestrel::zimg {

/// The highest addresses that a buffer should, and must, stay below.
struct AddressLimits {
    EFI_PHYSICAL_ADDRESS soft = no_address_limit;
    EFI_PHYSICAL_ADDRESS hard = no_address_limit;
};

/// Joins, without padding, every file whose name follows `prefix` anywhere in the raw LoadOptions.
/// EFI_NOT_READY when that comes to no bytes at all.
Result<PageRange> load_files_from_cmdline_option(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                 std::u16string_view prefix, AddressLimits limits);

} // namespace vestrel::zimg
