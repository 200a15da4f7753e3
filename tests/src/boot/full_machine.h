// A machine with every device that the stub uses, and the payloads that make it use them.
#pragma once

#include <string_view>

#include "tests/firmware/firmware.h"
#include "tests/firmware/volume.h"
#include "tests/src/boot/pe_file.h"
#include "tests/src/boot/samples.h"

namespace vestrel::test {

fake::Blob efifw_for(std::string_view firmware_id);

/// Gives the machine an SMBIOS table, by which `hwids_for` recognises it.
void add_identity(fake::Firmware& firmware, std::string_view oem_string = "none");
fake::Blob hwids_for(std::string_view compatible, std::string_view firmware_id);

/// An image with every section, and an addon with every section that an addon can have.
PeFile full_image();
PeFile full_addon();

/// What each of the full machine's credential files holds.
inline constexpr std::string_view full_machine_credential = "a private credential";

/// Returns the volume that the stub was loaded from, which has drop-ins of every kind.
fake::Volume& furnish(fake::Firmware& firmware);

} // namespace vestrel::test
