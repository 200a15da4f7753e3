// The last steps of a boot: the devicetree, the exit from boot services and the branch into the kernel.
#pragma once

#include <string_view>

#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

/// Returns only on failure.
EFI_STATUS build_fdt_and_exit_boot_services(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                                            EFI_PHYSICAL_ADDRESS kernel_base, std::string_view cmdline);

} // namespace vestrel::zimg
