// SMBIOS structures, and both ways in which a firmware offers them.
#pragma once

#include <initializer_list>

#include "efi/include/smbios.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

using SmbiosStrings = std::initializer_list<std::string_view>;

/// `fields` is the formatted area without its header.
Blob smbios_structure(u8 type, Bytes fields, SmbiosStrings strings = {});
Blob smbios_system(std::string_view manufacturer, std::string_view family, std::string_view product,
                   std::string_view sku);
Blob smbios_baseboard(std::string_view manufacturer, std::string_view product);
Blob smbios_oem_strings(SmbiosStrings strings);
/// The structures, and the one that ends a table.
Blob smbios_table(const std::vector<Blob>& structures);

/// Publishes a table, whatever its bytes, through the 64-bit entry point.
class SmbiosTable : Pinned {
public:
    explicit SmbiosTable(Blob table);

    const Blob contents;
    Smbios3EntryPoint entry_point;
};

class SmbiosService : public EFI_SMBIOS_PROTOCOL, Pinned {
public:
    explicit SmbiosService(std::vector<Blob> structures);

private:
    EFI_STATUS get_next(u16* handle, const SmbiosType* type, const SmbiosHeader** record, EFI_HANDLE*);

    std::vector<Blob> structures_;
};

} // namespace vestrel::fake
