// Searches a section table. Of several sections of one name, the first acceptable one wins.
#include "src/boot/sections.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <type_traits>

#include "src/boot/chid.h"
#include "src/boot/devicetree.h"
#include "src/boot/efi-log.h"
#include "src/boot/vector.h"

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

/// Section contents and the number of the header that names them.
struct PlacedBytes {
    Bytes bytes;
    size_t index;
};

/// In the order in which the contents lie in the image; where two start at one place, in header order.
void sort_by_place(std::span<PlacedBytes> records)
{
    const auto by_place = [](const void* left, const void* right, const void*) {
        const u8* const left_place = static_cast<const PlacedBytes*>(left)->bytes.data();
        const u8* const right_place = static_cast<const PlacedBytes*>(right)->bytes.data();
        return left_place < right_place ? -1 : left_place > right_place ? 1 : 0;
    };
    sort_detail::sort_records(records.data(), records.size(), sizeof(PlacedBytes),
                              {.compare = by_place, .context = nullptr});
}

/// The choice among the ".dtbauto" sections of one table. Many headers may name one tree, and checking each
/// on its own would read that tree, and the firmware's, once for every header. Here the firmware's tree is
/// read once, and each place where blobs start is checked once, over the longest blob there, when the
/// first header that starts there comes up; every header that starts there takes that answer.
///
/// Trees that start at distinct places can still overlap: headers stacked one after the other may each
/// claim a tree that reaches over the same large blocks, and checking each in full costs places times
/// tree. A tree that overlaps no other is always checked. Those that overlap others may together read no
/// more than the bytes that the sections cover; a place whose tree would take them past that holds no
/// tree for this choice.
class DevicetreeChoice {
public:
    DevicetreeChoice(const PeSections& image, const HardwareMatch& match)
    {
        // A firmware that has a devicetree knows best which machine this is.
        const void* firmware_dtb = ST->find_config_table(EFI_DTB_TABLE_GUID);
        if (const auto compatible = firmware_dtb ? devicetree_get_compatible(firmware_dtb) : std::nullopt) {
            wanted_ = *compatible;
            from_firmware_ = true;
        } else {
            wanted_ = match.compatible;
        }
        if (wanted_)
            group_places(image);
    }

    bool pe_use_this_dtb(size_t index, Bytes dtb)
    {
        if (!wanted_)
            return false;
        Place& place = places_.get()[place_of_.get()[index]];
        if (!place.match)
            place.match = judge(place);
        const auto matched = place.match->for_blob_of(dtb.size());
        // Only a choice by the hardware IDs reports a malformed blob; the firmware's tree decides quietly.
        if (!from_firmware_ && matched.error() == EFI_INVALID_PARAMETER)
            log_error(matched.error(), "Found bad DT blob in PE section %zu", index);
        return static_cast<bool>(matched);
    }

private:
    struct Place {
        Bytes longest;
        std::optional<CompatibleMatch> match;
        /// Whether the tree that its header claims shares bytes with another place's.
        bool overlaps = false;
    };
    // Pool memory is released without running destructors.
    static_assert(std::is_trivially_destructible_v<Place>);

    CompatibleMatch judge(const Place& place)
    {
        if (place.overlaps) {
            const size_t cost = CompatibleMatch::cost_of(place.longest);
            if (cost > budget_)
                return {};
            budget_ -= cost;
        }
        return {place.longest, *wanted_};
    }

    /// Numbers the places where ".dtbauto" blobs start, in the order of their addresses.
    void group_places(const PeSections& image)
    {
        const size_t headers = image.table.size();
        place_of_.reset(static_cast<size_t*>(xmalloc_multiply(headers, sizeof(size_t))));
        places_.reset(static_cast<Place*>(xmalloc_multiply(headers, sizeof(Place))));
        const Pool<BlobAt> blobs{static_cast<BlobAt*>(xmalloc_multiply(headers, sizeof(BlobAt)))};
        size_t count = 0;
        for (size_t index = 0; index < headers; ++index) {
            const PeSectionHeader& header = image.table[index];
            const auto contents = slice(image.memory, header.VirtualAddress, header.VirtualSize);
            if (header.name() == name_of(UnifiedSection::dtbauto) && contents)
                blobs.get()[count++] = {.bytes = *contents, .index = index};
        }
        const std::span<BlobAt> sorted{blobs.get(), count};
        sort_by_place(sorted);

        size_t places = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            const Bytes bytes = sorted[i].bytes;
            if (i == 0 || bytes.data() != sorted[i - 1].bytes.data())
                new (&places_.get()[places++])
                    Place{.longest = bytes, .match = std::nullopt, .overlaps = false};
            Place& place = places_.get()[places - 1];
            if (bytes.size() > place.longest.size())
                place.longest = bytes;
            place_of_.get()[sorted[i].index] = places - 1;
        }
        budget_ = bytes_covered(sorted);
        mark_overlaps({places_.get(), places});
    }

    /// In the order of their starts, a claimed tree overlaps an earlier one exactly when it starts before
    /// the furthest end so far, and then it also overlaps the tree that reaches that end. A tree that
    /// overlaps a later one overlaps the next to start, so one of the two marks it.
    static void mark_overlaps(std::span<Place> places)
    {
        const u8* furthest_end = nullptr;
        Place* reaching = nullptr;
        for (Place& place : places) {
            const size_t claimed = CompatibleMatch::cost_of(place.longest);
            if (claimed == 0)
                continue;
            const u8* const start = place.longest.data();
            if (reaching && start < furthest_end)
                place.overlaps = reaching->overlaps = true;
            if (!reaching || start + claimed > furthest_end) {
                furthest_end = start + claimed;
                reaching = &place;
            }
        }
    }

    using BlobAt = PlacedBytes;

    /// The bytes that at least one of the blobs covers; `sorted` is in the order of their starts.
    static size_t bytes_covered(std::span<const BlobAt> sorted)
    {
        size_t covered = 0;
        const u8* end = sorted.empty() ? nullptr : sorted.front().bytes.data();
        for (const auto& [bytes, index] : sorted) {
            const u8* const start = std::max(bytes.data(), end);
            const u8* const blob_end = bytes.data() + bytes.size();
            if (blob_end > start) {
                covered += static_cast<size_t>(blob_end - start);
                end = blob_end;
            }
        }
        return covered;
    }

    std::optional<std::string_view> wanted_;
    bool from_firmware_ = false;
    /// The bytes that the checks may still read.
    size_t budget_ = 0;
    /// By header: the number of the place where its blob starts.
    Pool<size_t> place_of_;
    Pool<Place> places_;
};

/// The bytes that a sound header says hold the firmware id, its NUL included; nothing if the header is
/// malformed. Whether the id is sound text is left to `FirmwareFits`.
std::optional<Bytes> firmware_id_bytes(Bytes efifw)
{
    const auto header = read_at<EfifwHeader>(efifw);
    if (address_of(efifw.data()) % EfifwHeader::alignment != 0 || !header)
        return std::nullopt;
    if (header->magic != EfifwHeader::expected_magic || header->header_length < sizeof(EfifwHeader))
        return std::nullopt;

    const auto body = slice(efifw, header->header_length, u64{header->id_length} + header->payload_length);
    if (!body)
        return std::nullopt;
    return body->first(header->id_length);
}

/// The first NUL in `[begin, end)`, or `end` if there is none.
const u8* first_nul(const u8* begin, const u8* end)
{
    const void* nul = __builtin_memchr(begin, 0, static_cast<size_t>(end - begin));
    return nul ? static_cast<const u8*>(nul) : end;
}

enum class FirmwareFit : u8 { bad, other, wanted };

/// What each ".efifw" section of a table is to this machine. Many headers may name one blob, and blobs may
/// share the bytes of their ids, so checking each id on its own could read the same bytes once for every
/// header. Taken in the order in which the ids lie, each byte is searched for a NUL at most once, and each
/// id is compared at most once.
class FirmwareFits {
public:
    FirmwareFits(const PeSections& image, std::string_view wanted)
        : fits_{static_cast<FirmwareFit*>(xmalloc_multiply(image.table.size(), sizeof(FirmwareFit)))}
    {
        std::fill_n(fits_.get(), image.table.size(), FirmwareFit::bad);
        const Pool<IdPlace> places{
            static_cast<IdPlace*>(xmalloc_multiply(image.table.size(), sizeof(IdPlace)))};
        size_t count = 0;
        for (size_t index = 0; index < image.table.size(); ++index) {
            const PeSectionHeader& header = image.table[index];
            const auto contents = slice(image.memory, header.VirtualAddress, header.VirtualSize);
            if (header.name() != name_of(UnifiedSection::efifw) || !contents)
                continue;
            if (const auto id = firmware_id_bytes(*contents))
                places.get()[count++] = {.bytes = *id, .index = index};
        }
        judge({places.get(), count}, image.memory, wanted);
    }

    FirmwareFit operator[](size_t index) const { return fits_.get()[index]; }

private:
    using IdPlace = PlacedBytes;

    void judge(std::span<IdPlace> places, Bytes memory, std::string_view wanted)
    {
        sort_by_place(places);
        // The first NUL at or after where the last id begins, or the end of the image.
        const u8* nul = nullptr;
        const u8* compared = nullptr;
        FirmwareFit fit = FirmwareFit::bad;
        for (const auto& [bytes, index] : places) {
            if (!nul || nul < bytes.data())
                nul = first_nul(bytes.data(), memory.data() + memory.size());
            if (static_cast<size_t>(nul - bytes.data()) + 1 != bytes.size())
                continue;
            // Two sound ids that begin at one place end at one NUL: they are the same text. A sound id's one
            // NUL is its last byte, so its text is known without searching it again.
            if (bytes.data() != compared) {
                compared = bytes.data();
                const std::string_view text{reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1};
                fit = text == wanted ? FirmwareFit::wanted : FirmwareFit::other;
            }
            fits_.get()[index] = fit;
        }
    }

    Pool<FirmwareFit> fits_;
};

bool pe_use_this_firmware(const FirmwareFits& fits, size_t index)
{
    const FirmwareFit fit = fits[index];
    if (fit == FirmwareFit::bad)
        log_error(EFI_INVALID_PARAMETER, "Found bad efifw blob in PE section %zu", index);
    return fit == FirmwareFit::wanted;
}

void pe_locate_sections_internal(const PeSections& image, std::span<const std::string_view> names,
                                 const HardwareMatch& match, std::span<SectionLocation> found)
{
    for (size_t i = 0; i < names.size(); ++i) {
        std::optional<DevicetreeChoice> devicetrees;
        std::optional<FirmwareFits> firmware_fits;
        for (size_t index = 0; index < image.table.size(); ++index) {
            const PeSectionHeader& header = image.table[index];
            const auto contents = slice(image.memory, header.VirtualAddress, header.VirtualSize);
            if (header.name() != names[i] || !contents)
                continue;
            if (names[i] == name_of(UnifiedSection::dtbauto)) {
                if (!devicetrees)
                    devicetrees.emplace(image, match);
                if (!devicetrees->pe_use_this_dtb(index, *contents))
                    continue;
            }
            if (names[i] == name_of(UnifiedSection::efifw)) {
                if (!match.firmware_id)
                    continue;
                if (!firmware_fits)
                    firmware_fits.emplace(image, *match.firmware_id);
                if (!pe_use_this_firmware(*firmware_fits, index))
                    continue;
            }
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
