// Builds SMBIOS structures byte by byte, so that a wrong offset in their declarations shows.
#include "tests/firmware/smbios.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {

// Lays out each structure as a four-byte header, the formatted fields and then the strings, which
// the fields refer to by number. A test can join the results into one table and publish it through
// SmbiosTable, or hand them separately to SmbiosService, which answers lookups one structure at a
// time. Both register with the current firmware in their constructors, so a Firmware has to exist
// before either is made.
Blob smbios_structure(u8 type, Bytes fields, SmbiosStrings strings)
{
    // The length byte covers the header and the fields but not the strings. The last two bytes are
    // the structure's handle, which stays 0 in each structure built here.
    Blob structure{type, static_cast<u8>(4 + fields.size()), 0, 0};
    append(structure, fields);
    for (const std::string_view text : strings) {
        append(structure, bytes_in(text));
        structure.push_back(0);
    }
    // Each string already has its own NUL, and one more ends the set: "a" and "b" give 61 00 62 00
    // 00. A structure without strings still needs two NULs.
    structure.insert(structure.end(), strings.size() == 0 ? 2 : 1, 0);
    return structure;
}

Blob smbios_system(std::string_view manufacturer, std::string_view family, std::string_view product,
                   std::string_view sku)
{
    // String numbers count from 1 in the order of the list below, not of the parameters: family
    // comes second in the call but is string 4. A 0 means that there is no such string.
    constexpr auto fields = "01 02 00 00 00112233445566778899aabbccddeeff 06 03 04";
    return smbios_structure(1, from_hex(fields), {manufacturer, product, sku, family});
}

Blob smbios_baseboard(std::string_view manufacturer, std::string_view product)
{
    return smbios_structure(2, Blob{1, 2, 0, 0}, {manufacturer, product});
}

Blob smbios_oem_strings(SmbiosStrings strings)
{
    return smbios_structure(11, Blob{static_cast<u8>(strings.size())}, strings);
}

Blob smbios_table(const std::vector<Blob>& structures)
{
    Blob table;
    for (const Blob& structure : structures)
        append(table, structure);
    // A reader stops at type 127. Without fields or strings it takes six bytes: 7f 04 00 00 00 00.
    append(table, smbios_structure(127, {}));
    return table;
}

// The copy has no spare capacity, so that AddressSanitizer sees a read of even one byte too many.
SmbiosTable::SmbiosTable(Blob table)
    : contents(table.begin(), table.end()), entry_point{
                                                .anchor = {'_', 'S', 'M', '3', '_'},
                                                .length = 24,
                                                .major_version = 3,
                                                .table_max_size = static_cast<u32>(contents.size()),
                                                .table_address = address_of(contents.data()),
                                            }
{
    // The firmware is given the address of the member, which in turn holds the address of the
    // contents, so this object must neither move nor go away while the table is in use.
    Firmware::current().install_configuration_table(&SMBIOS3_TABLE_GUID, &entry_point);
}

SmbiosService::SmbiosService(std::vector<Blob> structures)
    : EFI_SMBIOS_PROTOCOL{.GetNext = method<"Smbios.GetNext", &SmbiosService::get_next>},
      structures_(std::move(structures))
{
    Firmware::current().handles.install<EFI_SMBIOS_PROTOCOL>(this);
}

EFI_STATUS SmbiosService::get_next(u16* handle, const SmbiosType* type, const SmbiosHeader** record,
                                   EFI_HANDLE*)
{
    // The handle given out is the index in the vector, not the one in the header. The reserved
    // value starts at 0, and handle 2 resumes at 3; once nothing matches, the handle is reserved
    // again, so the next call starts over.
    for (size_t i = *handle == SMBIOS_HANDLE_PI_RESERVED ? 0 : *handle + 1; i < structures_.size(); ++i) {
        const auto* header = reinterpret_cast<const SmbiosHeader*>(structures_[i].data());
        if (!type || header->type == *type) {
            *handle = i;
            *record = header;
            return EFI_SUCCESS;
        }
    }
    *handle = SMBIOS_HANDLE_PI_RESERVED;
    return EFI_NOT_FOUND;
}

} // namespace vestrel::fake
