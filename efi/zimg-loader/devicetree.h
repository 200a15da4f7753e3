// The devicetree that the kernel is entered with. Its /chosen node leads to everything else.
#pragma once

#include <string_view>

#include "efi/include/handoff.h"
#include "efi/zimg-loader/pages.h"

namespace vestrel::zimg {

/// The tree of the firmware's configuration table; empty if there is none or the one tree check refuses it.
Bytes get_firmware_fdt();

/// A packed copy of the "dtb=" files, else of the firmware's tree, else an empty tree, with /chosen filled
/// in. The properties that describe the memory map hold placeholders. A file that fails the one tree check,
/// or that libfdt cannot open and edit, ends the boot; such a firmware's tree gives way to an empty one.
Result<PageRange> build_kernel_fdt(const EFI_LOADED_IMAGE_PROTOCOL& image, std::string_view cmdline);

/// Overwrites the placeholders. Calls no firmware, so the map stays valid.
Result<> describe_memory_map(void* tree, const BootMemoryMap& map);

Bytes fdt_bytes(const void* tree);

} // namespace vestrel::zimg
