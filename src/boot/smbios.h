// The firmware's SMBIOS table. A structure is passed as the bytes from its header to the end of the table,
// and nothing here reads beyond those.
#pragma once

#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "efi/include/smbios.h"
#include "src/boot/services.h"

namespace vestrel::stub {

/// Empty when the firmware has none.
Bytes smbios_locate_table();

/// The header of a structure; nothing at the end of the table.
std::optional<SmbiosHeader> smbios_header(Bytes structure);

/// What follows a structure and its strings; nothing if they run past the table.
std::optional<Bytes> smbios_next_structure(Bytes structure);

/// The first structure of a type. Empty if there is none, or if that one is shorter than `min_length`.
Bytes smbios_find_structure(SmbiosType type, size_t min_length);

/// Strings are counted from 1.
std::optional<std::string_view> smbios_get_string(Bytes structure, u8 number);

/// What follows `key`, which includes its "=", in the first OEM string that starts with it.
std::optional<std::string_view> smbios_find_oem_string(std::string_view key);

} // namespace vestrel::stub
