// Finding the SMBIOS table, and walking its structures and their strings.
#include "src/boot/smbios.h"

#include <algorithm>

#include "src/boot/assert.h"
#include "src/fundamental/string-util.h"

namespace vestrel::stub {
namespace {

template <class EntryPoint>
const EntryPoint* find_entry_point(EFI_GUID guid, std::string_view anchor)
{
    const auto* entry = ST->find_config_table<const EntryPoint>(guid);
    if (!entry || text_in(bytes_of(entry->anchor)) != anchor || entry->length > sizeof(EntryPoint))
        return nullptr;
    return entry;
}

Bytes table_at(EFI_PHYSICAL_ADDRESS address, size_t size)
{
    return address == 0 ? Bytes{} : Bytes{pointer_to<u8>(address), size};
}

/// Takes the next string off a string set; nothing at the set's end, or if the string has no NUL.
std::optional<std::string_view> take_string(Bytes& strings)
{
    const std::string_view text = text_in(strings);
    if (text.empty() || text.size() == strings.size())
        return std::nullopt;
    strings = strings.subspan(text.size() + 1);
    return text;
}

} // namespace

Bytes smbios_locate_table()
{
    if (const auto* entry = find_entry_point<Smbios3EntryPoint>(SMBIOS3_TABLE_GUID, "_SM3_"))
        return table_at(entry->table_address, entry->table_max_size);
    if (const auto* entry = find_entry_point<SmbiosEntryPoint>(SMBIOS_TABLE_GUID, "_SM_"))
        return table_at(entry->table_address, entry->table_size);
    return {};
}

std::optional<SmbiosHeader> smbios_header(Bytes structure)
{
    const auto header = read_at<SmbiosHeader>(structure);
    if (!header || header->type == SmbiosType::end_of_table || header->length > structure.size())
        return std::nullopt;
    return header;
}

std::optional<Bytes> smbios_next_structure(Bytes structure)
{
    const auto header = smbios_header(structure);
    if (!header)
        return std::nullopt;

    // With strings or without, a structure ends in two NULs.
    const Bytes strings = structure.subspan(header->length);
    const auto end = std::ranges::adjacent_find(strings, [](u8 a, u8 b) { return a == 0 && b == 0; });
    if (end == strings.end())
        return std::nullopt;
    return Bytes{end + 2, strings.end()};
}

Bytes smbios_find_structure(SmbiosType type, size_t min_length)
{
    Bytes structure = smbios_locate_table();
    while (const auto header = smbios_header(structure)) {
        if (header->type == type)
            return header->length >= min_length ? structure : Bytes{};
        structure = smbios_next_structure(structure).value_or(Bytes{});
    }
    return {};
}

std::optional<std::string_view> smbios_get_string(Bytes structure, u8 number)
{
    const auto header = smbios_header(structure);
    ENSURE_AS(header, "left >= header->length");

    Bytes strings = structure.subspan(header->length);
    for (; number > 0; --number) {
        const auto text = take_string(strings);
        if (!text || number == 1)
            return text;
    }
    return std::nullopt;
}

std::optional<std::string_view> smbios_find_oem_string(std::string_view key)
{
    const Bytes structure = smbios_find_structure(SmbiosType::oem_strings, sizeof(SmbiosOemStrings));
    const auto header = smbios_header(structure);
    if (!header)
        return std::nullopt;

    Bytes strings = structure.subspan(sizeof(SmbiosOemStrings), structure.size() - header->length);
    while (auto text = take_string(strings)) {
        if (text->starts_with(key)) {
            text->remove_prefix(key.size());
            return text;
        }
    }
    return std::nullopt;
}

} // namespace vestrel::stub
