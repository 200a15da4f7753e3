// Computing the machine's hardware IDs, and looking them up.
#include "src/boot/chid.h"

#include <algorithm>
#include <array>

#include "base/math.h"
#include "base/registers.h"
#include "efi/include/graphics.h"
#include "src/boot/format.h"
#include "src/boot/smbios.h"
#include "src/fundamental/sha1.h"

namespace vestrel::stub {
namespace {

enum ChidField : unsigned {
    manufacturer,
    family,
    product_name,
    product_sku,
    baseboard_manufacturer,
    baseboard_product,
    // Fields 6 to 10 are never filled.
    panel = 11,
    chid_field_count,
};

/// A field may be absent, which is not the same as empty.
using ChidFields = std::array<String16, chid_field_count>;

/// The fields of each CHID, a bit for each.
constexpr u16 chid_masks[] = {0x3cf, 0x3c7, 0x3c5, 0x3f,  0xf,  0x7, 0x39,  0x9,   0x35,
                              0x5,   0x33,  0x3,   0x401, 0x31, 0x1, 0x807, 0x803, 0x809};

/// The CHIDs that can match, the most specific first.
constexpr u8 match_order[] = {17, 16, 15, 3, 6, 8, 10, 4, 5, 7, 9, 11};

constexpr u8 chid_namespace[16] = {0x70, 0xff, 0xd8, 0x12, 0x4c, 0x7f, 0x4c, 0x7d};

struct EdidBaseBlock {
    u8 header[8];
    be16 manufacturer;
    le16 product;
    u8 rest[116];
};
static_assert(sizeof(EdidBaseBlock) == 128 && offsetof(EdidBaseBlock, product) == 10);

constexpr u8 edid_header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};

String16 chid_smbios_field(std::string_view text)
{
    for (const char padding : {' ', '0'})
        text.remove_prefix(std::min(text.find_first_not_of(padding), text.size()));
    while (text.ends_with(' '))
        text.remove_suffix(1);
    return xstrn8_to_16(text);
}

/// The string whose number is at `offset`; empty, not absent, if there is no such string or structure.
String16 smbios_field(Bytes structure, size_t offset)
{
    const auto text = structure.empty() ? std::nullopt : smbios_get_string(structure, structure[offset]);
    return chid_smbios_field(text.value_or(""));
}

/// Three letters for the maker and four digits for the product.
String16 panel_id()
{
    const auto protocol = BS->locate_protocol<EFI_EDID_DISCOVERED_PROTOCOL>();
    if (!protocol || !(*protocol)->Edid)
        return {};
    const auto edid = read_at<EdidBaseBlock>({(*protocol)->Edid, (*protocol)->SizeOfEdid});
    if (!edid || !std::ranges::equal(edid->header, edid_header))
        return {};

    const auto letter = [&](Field field) { return 'A' - 1 + field.from(edid->manufacturer); };
    const u32 maker[] = {letter(Field{14, 10}), letter(Field{9, 5}), letter(Field{4, 0})};
    if (std::ranges::max(maker) > 'Z')
        return {};
    return format_to_string16("%c%c%c%04x", maker[0], maker[1], maker[2], u16{edid->product});
}

ChidFields read_chid_fields()
{
    const Bytes system = smbios_find_structure(SmbiosSystem::type, sizeof(SmbiosSystem));
    const Bytes baseboard = smbios_find_structure(SmbiosBaseboard::type, sizeof(SmbiosBaseboard));

    ChidFields fields;
    fields[manufacturer] = smbios_field(system, offsetof(SmbiosSystem, manufacturer));
    fields[family] = smbios_field(system, offsetof(SmbiosSystem, family));
    fields[product_name] = smbios_field(system, offsetof(SmbiosSystem, product_name));
    fields[product_sku] = smbios_field(system, offsetof(SmbiosSystem, sku_number));
    fields[baseboard_manufacturer] = smbios_field(baseboard, offsetof(SmbiosBaseboard, manufacturer));
    fields[baseboard_product] = smbios_field(baseboard, offsetof(SmbiosBaseboard, product_name));
    fields[panel] = panel_id();
    return fields;
}

/// RFC 9562, section 5.5.
EFI_GUID version_5_uuid(const Sha1Digest& digest)
{
    EFI_GUID uuid = *read_at<EFI_GUID>(digest);
    uuid.Data1 = std::byteswap(uuid.Data1);
    uuid.Data2 = std::byteswap(uuid.Data2);
    uuid.Data3 = (std::byteswap(uuid.Data3) & 0x0fff) | 0x5000;
    uuid.Data4[0] = (uuid.Data4[0] & 0x3f) | 0x80;
    return uuid;
}

/// Nothing if the machine lacks one of the fields.
std::optional<EFI_GUID> compute_chid(const ChidFields& fields, u32 mask)
{
    Secret<Sha1Context> context;
    sha1_feed(chid_namespace, *context);
    for (unsigned field = 0; field < fields.size(); ++field) {
        if (!(mask & bit(field)))
            continue;
        if (!fields[field])
            return std::nullopt;
        if (field != manufacturer)
            sha1_feed(bytes_of(u'&'), *context);
        sha1_feed(bytes_in(fields[field].view()), *context);
    }

    Sha1Digest digest;
    sha1_finalize(*context, digest);
    return version_5_uuid(digest);
}

/// Nothing past the last. Something has to follow a record, if only its strings.
std::optional<HwidsRecord> record_at(Bytes hwids, size_t index)
{
    if ((index + 1) * sizeof(HwidsRecord) >= hwids.size())
        return std::nullopt;
    const auto record = read_at<HwidsRecord>(hwids, index * sizeof(HwidsRecord));
    return record->descriptor == 0 ? std::nullopt : record;
}

/// Text that starts at an offset of the table ends inside it when the offset lies before this: one past the
/// table's last NUL, or 0 for a table without one. Every record may name the same long string, and finding
/// each one's NUL afresh would cost the number of records times the string's length.
size_t terminated_text_end(Bytes hwids)
{
    return static_cast<size_t>(std::ranges::find(hwids.rbegin(), hwids.rend(), u8{0}).base() - hwids.begin());
}

Result<> check_table(Bytes hwids)
{
    const size_t text_end = terminated_text_end(hwids);
    for (size_t index = 0; const auto record = record_at(hwids, index); ++index) {
        if (record->type() != HwidsType::devicetree && record->type() != HwidsType::firmware)
            return EFI_UNSUPPORTED;
        for (const u32 offset : {record->name_offset, record->target_offset}) {
            if (offset >= hwids.size())
                return EFI_INVALID_PARAMETER;
            if (offset != 0 && offset >= text_end)
                return EFI_INVALID_PARAMETER;
        }
    }
    return {};
}

} // namespace

std::optional<std::string_view> HwidsRecord::target(Bytes hwids) const
{
    if (target_offset == 0)
        return std::nullopt;
    return text_in(hwids.subspan(target_offset));
}

Result<HwidsRecord> chid_match(Bytes hwids, HwidsType type)
{
    TRY(check_table(hwids));

    const ChidFields fields = read_chid_fields();
    for (const u8 number : match_order) {
        const auto chid = compute_chid(fields, chid_masks[number]);
        if (!chid)
            continue;
        for (size_t index = 0; const auto record = record_at(hwids, index); ++index) {
            if (record->type() == type && record->chid == *chid)
                return *record;
        }
    }
    return EFI_NOT_FOUND;
}

} // namespace vestrel::stub
