// The firmware's console, and the choice of the kernel's.
#pragma once

#include "src/boot/efi-string.h"

namespace vestrel::stub {

/// Points the kernel at the machine's one VirtIO console, unless the command line names a console.
void cmdline_append_console(String16& command_line);

/// Succeeds on the usual firmware too, where there is nothing to switch.
Result<> console_control_set_mode(ScreenMode mode);

/// Sets the text attribute even on a console that believes it to be set already.
void console_reassert_attribute(size_t attribute);

} // namespace vestrel::stub
