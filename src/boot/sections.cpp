// Searches a section table.
#include "src/boot/sections.h"

#include <algorithm>

namespace vestrel::stub {
namespace {

constexpr std::string_view name_of(UnifiedSection section)
{
    return unified_section_names[std::to_underlying(section)];
}

bool is_machine_specific(std::string_view name)
{
    return name == name_of(UnifiedSection::dtbauto) || name == name_of(UnifiedSection::efifw);
}

bool starts_profile(const PeSectionHeader& header)
{
    return header.name() == name_of(UnifiedSection::profile);
}

Result<SectionTable> profile_range(SectionTable table, u32 profile)
{
    const auto next_profile = [&](auto from) { return std::find_if(from, table.end(), starts_profile); };
    auto start = next_profile(table.begin());
    if (profile == base_profile)
        return SectionTable{table.begin(), start};

    for (; start != table.end(); start = next_profile(start + 1)) {
        if (profile-- == 0)
            return SectionTable{start, next_profile(start + 1)};
    }
    return EFI_NOT_FOUND;
}

} // namespace

void pe_locate_sections(const PeSections& image, std::span<const std::string_view> names,
                        std::span<SectionLocation> found)
{
    for (size_t i = 0; i < names.size(); ++i) {
        for (const PeSectionHeader& header : image.table) {
            if (header.name() != names[i] || is_machine_specific(names[i]))
                continue;
            if (slice(image.memory, header.VirtualAddress, header.VirtualSize)) {
                found[i] = {.memory_size = header.VirtualSize, .memory_offset = header.VirtualAddress};
                break;
            }
        }
    }
}

Result<> pe_locate_profile_sections(const PeSections& image, u32 profile, UnifiedSections& sections)
{
    const SectionTable range = TRY(profile_range(image.table, profile));
    pe_locate_sections({.table = range, .memory = image.memory}, unified_section_names, sections.locations);
    return {};
}

} // namespace vestrel::stub
