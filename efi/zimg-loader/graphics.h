// Chooses a graphics output and describes its framebuffer, so that the kernel can go on drawing there.
#pragma once

#include "efi/include/handoff.h"
#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

void free_screen_info_table(ScreenInfoTable* table);

using InstalledScreenInfo = Owner<ScreenInfoTable, free_screen_info_table>;

/// A zeroed table that is already installed, or null.
InstalledScreenInfo setup_screen_info_table();

/// Applies the command line's mode request, and fills in the table if there is one.
Result<> configure_graphics_output(ScreenInfoTable* table);

} // namespace vestrel::zimg
