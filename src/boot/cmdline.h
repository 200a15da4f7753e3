// From the way the stub was invoked to the kernel's command line. Whatever text reaches the kernel from
// outside the image is measured first.
#pragma once

#include <span>

#include "efi/include/loaded_image.h"
#include "src/boot/efi-string.h"
#include "src/boot/measure.h"

namespace vestrel::stub {

struct Invocation {
    u32 profile = 0;
    String16 command_line;
};

/// Reads the shell's arguments, or else the load options. A leading "@N" selects profile N.
Invocation process_arguments(EFI_HANDLE stub_image, const EFI_LOADED_IMAGE_PROTOCOL& loaded_image);

/// Turns control characters into spaces, and trims both ends.
void cmdline_sanitize16(String16& text);

/// The sanitised text of a ".cmdline" section; absent if the section is.
String16 pe_section_to_str16(Bytes section);

/// Chooses between the command line that was passed and the image's own, which wins under Secure Boot.
void settle_command_line(Bytes cmdline_section, String16& command_line, MeasurementFlag& parameters);

/// Appends `text`, after a space unless the command line is absent or empty.
void cmdline_append(String16& command_line, String16 text);
/// Appends each of `texts` in turn as `cmdline_append` would, in time that grows with their total.
void cmdline_append_all(String16& command_line, std::span<String16> texts);

/// Sanitises, measures and appends `text`, unless nothing is left of it.
void cmdline_append_and_measure(String16& command_line, String16 text, MeasurementFlag& parameters);

} // namespace vestrel::stub
