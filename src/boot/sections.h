// The payload of a unified image or an addon: its named sections, its profiles, and the choice among the
// devicetrees and firmware blobs that it carries for different machines.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "efi/include/loaded_image.h"
#include "src/boot/assert.h"
#include "src/boot/pe.h"

namespace vestrel::stub {

/// In the order in which they are measured, which PCR policies rely on.
enum class UnifiedSection : u8 {
    kernel,
    osrel,
    cmdline,
    initrd,
    ucode,
    splash,
    dtb,
    uname,
    sbat,
    pcrsig,
    pcrpkey,
    profile,
    dtbauto,
    hwids,
    efifw,
};

inline constexpr std::array<std::string_view, 15> unified_section_names = {
    ".linux", ".osrel",  ".cmdline", ".initrd",  ".ucode",   ".splash", ".dtb",   ".uname",
    ".sbat",  ".pcrsig", ".pcrpkey", ".profile", ".dtbauto", ".hwids",  ".efifw",
};

/// Stands for the sections before the first ".profile".
inline constexpr u32 base_profile = UINT32_MAX;

/// Where a section lies in its loaded image. A section of no size is absent.
struct SectionLocation {
    u64 memory_size = 0;
    u64 memory_offset = 0;

    Bytes in(Bytes memory) const { return memory.subspan(memory_offset, memory_size); }
};

/// The unified sections of one loaded image.
struct UnifiedSections {
    Bytes memory;
    std::array<SectionLocation, unified_section_names.size()> locations{};

    /// A section's contents, in place; empty if it is absent.
    Bytes operator[](UnifiedSection section) const
    {
        return locations[std::to_underlying(section)].in(memory);
    }
    bool has(UnifiedSection section) const { return !(*this)[section].empty(); }

    /// The devicetree that was chosen for this machine, else the one for all machines.
    Bytes devicetree() const
    {
        return (*this)[has(UnifiedSection::dtbauto) ? UnifiedSection::dtbauto : UnifiedSection::dtb];
    }
};

inline Bytes image_bytes(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    const auto* base = static_cast<const u8*>(image.ImageBase);
    ENSURE(base);
    return {base, image.ImageSize};
}

/// The contents of the first section of that name that lies inside the image; empty if there is none.
Bytes pe_locate_section(const PeSections& image, std::string_view name);

/// Finds the unified sections that suit this machine. The entry of one that is not found stays as it is.
void pe_locate_sections(const PeSections& image, UnifiedSections& sections);

/// Lays the sections of one profile over those found so far. EFI_NOT_FOUND if there is no such profile.
Result<> pe_locate_profile_sections(const PeSections& image, u32 profile, UnifiedSections& sections);

} // namespace vestrel::stub
