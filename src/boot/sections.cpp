// Searches a section table. Of several sections of one name, the first acceptable one wins.
#include "src/boot/sections.h"

#include <algorithm>
#include <optional>

#include "src/boot/chid.h"
#include "src/boot/devicetree.h"
#include "src/boot/efi-log.h"

namespace vestrel::stub {
namespace {

/// What the ".hwids" table says of this machine.
struct HardwareMatch {
    std::optional<std::string_view> compatible;
    std::optional<std::string_view> firmware_id;
};

/// Opens an ".efifw" section. The firmware id with its NUL follows, and then the payload.
struct EfifwHeader {
    static constexpr u32 expected_magic = 0xfeeddead;
    static constexpr size_t alignment = 8;

    u32 magic;
    u32 header_length;
    u32 id_length;
    u32 payload_length;
};
static_assert(sizeof(EfifwHeader) == 16);

constexpr std::string_view name_of(UnifiedSection section)
{
    return unified_section_names[std::to_underlying(section)];
}

bool starts_profile(const PeSectionHeader& header)
{
    return header.name() == name_of(UnifiedSection::profile);
}

/// The number of sections before the first ".profile".
size_t pe_section_table_find_profile_length(SectionTable table)
{
    return std::ranges::find_if(table, starts_profile) - table.begin();
}

Result<SectionTable> profile_range(SectionTable table, u32 profile)
{
    size_t length = pe_section_table_find_profile_length(table);
    if (profile == base_profile)
        return table.first(length);

    for (u32 number = 0; length < table.size(); ++number) {
        table = table.subspan(length);
        length = 1 + pe_section_table_find_profile_length(table.subspan(1));
        if (number == profile)
            return table.first(length);
    }
    return EFI_NOT_FOUND;
}

bool pe_use_this_dtb(Bytes dtb, const HardwareMatch& match, size_t index)
{
    // A firmware that has a devicetree knows best which machine this is.
    const void* firmware_dtb = ST->find_config_table(EFI_DTB_TABLE_GUID);
    if (const auto compatible = firmware_dtb ? devicetree_get_compatible(firmware_dtb) : std::nullopt)
        return static_cast<bool>(devicetree_match_by_compatible(dtb, *compatible));

    if (!match.compatible)
        return false;
    const auto matched = devicetree_match_by_compatible(dtb, *match.compatible);
    if (matched.error() == EFI_INVALID_PARAMETER)
        log_error(matched.error(), "Found bad DT blob in PE section %zu", index);
    return static_cast<bool>(matched);
}

/// Nothing if the blob is malformed.
std::optional<std::string_view> firmware_id_of(Bytes efifw)
{
    const auto header = read_at<EfifwHeader>(efifw);
    if (address_of(efifw.data()) % EfifwHeader::alignment != 0 || !header)
        return std::nullopt;
    if (header->magic != EfifwHeader::expected_magic || header->header_length < sizeof(EfifwHeader))
        return std::nullopt;

    const auto body = slice(efifw, header->header_length, u64{header->id_length} + header->payload_length);
    if (!body)
        return std::nullopt;
    const std::string_view id = text_in(body->first(header->id_length));
    return id.size() + 1 == header->id_length ? std::optional{id} : std::nullopt;
}

bool pe_use_this_firmware(Bytes efifw, const HardwareMatch& match, size_t index)
{
    if (!match.firmware_id)
        return false;
    const auto id = firmware_id_of(efifw);
    if (!id)
        log_error(EFI_INVALID_PARAMETER, "Found bad efifw blob in PE section %zu", index);
    return id == match.firmware_id;
}

void pe_locate_sections_internal(const PeSections& image, std::span<const std::string_view> names,
                                 const HardwareMatch& match, std::span<SectionLocation> found)
{
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t index = 0; index < image.table.size(); ++index) {
            const PeSectionHeader& header = image.table[index];
            const auto contents = slice(image.memory, header.VirtualAddress, header.VirtualSize);
            if (header.name() != names[i] || !contents)
                continue;
            if (names[i] == name_of(UnifiedSection::dtbauto) && !pe_use_this_dtb(*contents, match, index))
                continue;
            if (names[i] == name_of(UnifiedSection::efifw) && !pe_use_this_firmware(*contents, match, index))
                continue;
            found[i] = {.memory_size = header.VirtualSize, .memory_offset = header.VirtualAddress};
            break;
        }
    }
}

/// A machine that the table does not list is nothing to complain about.
LogLevel level_of_mismatch(EFI_STATUS status)
{
    return status == EFI_NOT_FOUND ? LogLevel::debug : LogLevel::err;
}

} // namespace

Bytes pe_locate_section(const PeSections& image, std::string_view name)
{
    SectionLocation location;
    pe_locate_sections_internal(image, {&name, 1}, {}, {&location, 1});
    return location.in(image.memory);
}

void pe_locate_sections(const PeSections& image, UnifiedSections& sections)
{
    HardwareMatch match;
    if (const Bytes hwids = pe_locate_section(image, name_of(UnifiedSection::hwids)); !hwids.empty()) {
        if (!ST->find_config_table(EFI_DTB_TABLE_GUID)) {
            if (const auto record = chid_match(hwids, HwidsType::devicetree))
                match.compatible = record->target(hwids);
            else
                log_message(record.error(), level_of_mismatch(record.error()),
                            "HWID matching failed, no DT blob will be selected: %m");
        }
        if (const auto record = chid_match(hwids, HwidsType::firmware))
            match.firmware_id = record->target(hwids);
        else
            log_message(record.error(), level_of_mismatch(record.error()), "No UEFI FW will be selected: %m");
    }
    pe_locate_sections_internal(image, unified_section_names, match, sections.locations);
}

Result<> pe_locate_profile_sections(const PeSections& image, u32 profile, UnifiedSections& sections)
{
    const SectionTable range = TRY(profile_range(image.table, profile));
    pe_locate_sections({.table = range, .memory = image.memory}, sections);
    return {};
}

} // namespace vestrel::stub
