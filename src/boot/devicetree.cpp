// The devicetree configuration table, and just enough of the flattened format to read one root property.
#include "src/boot/devicetree.h"

#include <algorithm>

#include "base/math.h"
#include "src/fundamental/string-util.h"

namespace vestrel::stub {
namespace {

constexpr u32 fdt_magic = 0xd00dfeed;
constexpr size_t cell_size = sizeof(u32);

enum class FdtToken : u32 { begin_node = 1, property = 3, nop = 4 };

struct FdtHeader {
    be32 magic;
    be32 totalsize;
    be32 off_dt_struct;
    be32 off_dt_strings;
    be32 off_mem_rsvmap;
    be32 version;
    be32 last_comp_version;
    be32 boot_cpuid_phys;
    be32 size_dt_strings;
    be32 size_dt_struct;
};
static_assert(sizeof(FdtHeader) == 40 && offsetof(FdtHeader, size_dt_strings) == 32);

/// The value follows, padded to whole cells.
struct FdtProperty {
    be32 token;
    be32 length;
    be32 name_offset;
};
static_assert(sizeof(FdtProperty) == 3 * cell_size);

bool is_aligned(const void* blob)
{
    return address_of(blob) % cell_size == 0;
}

bool is_complete(Bytes blob)
{
    const auto header = read_at<FdtHeader>(blob);
    return header && header->magic == fdt_magic && header->totalsize <= blob.size();
}

bool is_named_compatible(const FdtProperty& property, Bytes strings)
{
    constexpr char wanted[] = "compatible";
    const auto name = slice(strings, property.name_offset, sizeof wanted);
    return name && std::ranges::equal(*name, bytes_of(wanted));
}

/// The root's properties come before its first child, which is where the search ends.
std::optional<Bytes> find_root_compatible(Bytes structure, Bytes strings)
{
    u64 offset = 0;
    while (const auto token = read_at<be32>(structure, offset)) {
        switch (FdtToken{u32{*token}}) {
        case FdtToken::begin_node:
            // Only the root has an empty name.
            if (read_at<u32>(structure, offset + cell_size) != u32{0})
                return std::nullopt;
            offset += 2 * cell_size;
            break;
        case FdtToken::nop:
            offset += cell_size;
            break;
        case FdtToken::property: {
            const auto property = read_at<FdtProperty>(structure, offset);
            if (!property)
                return std::nullopt;
            offset += sizeof(FdtProperty);
            if (is_named_compatible(*property, strings))
                return slice(structure, offset, property->length);
            offset += align_up<u64>(property->length, cell_size);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/// The kernel leaves this type of memory alone until it is done with the firmware's tables.
Result<Pages> devicetree_alloc_pages(size_t size)
{
    return Pages::try_allocate(EfiACPIReclaimMemory, size);
}

Result<Pages> copy_to_pages(Bytes blob, size_t room)
{
    Pages pages = TRY(devicetree_alloc_pages(std::max(room, blob.size())));
    copy_bytes(pages.bytes(), blob);
    return pages;
}

Result<> fix_up(Pages& copy, size_t blob_size)
{
    const auto protocol = BS->locate_protocol<EFI_DT_FIXUP_PROTOCOL>();
    if (!protocol)
        return {};

    size_t size = 0;
    const auto attempt = [&] {
        size = copy.bytes().size();
        return (*protocol)->Fixup(*protocol, copy.bytes().data(), &size,
                                  EFI_DT_APPLY_FIXUPS | EFI_DT_RESERVE_MEMORY);
    };
    if (const EFI_STATUS status = attempt(); status != EFI_BUFFER_TOO_SMALL)
        return status;

    Pages larger = TRY(copy_to_pages(copy.bytes().first(blob_size), size));
    TRY(BS->FreePages(copy.address(), copy.count()));
    copy.release();
    copy = std::move(larger);
    return attempt();
}

} // namespace

DevicetreeState::~DevicetreeState()
{
    // A table that still points at the copy must not point at freed memory.
    if (installed.count() > 0 &&
        BS->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, firmware_table) != EFI_SUCCESS)
        installed.release();
}

Result<> devicetree_install_from_memory(DevicetreeState& state, Bytes blob)
{
    ENSURE_AS(!blob.empty(), "dtb_buffer && dtb_length > 0");
    // The table carries no size, so whoever reads it has only the header's word.
    if (!is_complete(blob))
        return EFI_INVALID_PARAMETER;

    void* const previous = ST->find_config_table(EFI_DTB_TABLE_GUID);
    Pages copy = TRY(copy_to_pages(blob, blob.size()));
    TRY(fix_up(copy, blob.size()));
    TRY(BS->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, copy.bytes().data()));

    if (state.installed.count() == 0)
        state.firmware_table = previous;
    state.installed = std::move(copy);
    return {};
}

std::optional<std::string_view> devicetree_get_compatible(const void* blob)
{
    ENSURE(blob);
    if (!is_aligned(blob))
        return std::nullopt;
    const auto& header = *static_cast<const FdtHeader*>(blob);
    if (header.magic != fdt_magic || !checked_add(address_of(blob), header.totalsize))
        return std::nullopt;

    const Bytes whole{static_cast<const u8*>(blob), header.totalsize};
    const auto strings = slice(whole, header.off_dt_strings, header.size_dt_strings);
    if (!strings || header.off_dt_struct % cell_size != 0 || header.size_dt_struct % cell_size != 0)
        return std::nullopt;
    const auto structure =
        slice(whole.first(header.off_dt_strings), header.off_dt_struct, header.size_dt_struct);
    if (!structure)
        return std::nullopt;

    const auto value = find_root_compatible(*structure, *strings);
    if (!value || value->empty() || value->back() != 0)
        return std::nullopt;
    return text_in(*value);
}

Result<> devicetree_match_by_compatible(Bytes blob, std::string_view compatible)
{
    if (!is_aligned(blob.data()) || !is_complete(blob))
        return EFI_INVALID_PARAMETER;
    const auto own = devicetree_get_compatible(blob.data());
    if (!own)
        return EFI_INVALID_PARAMETER;
    return *own == compatible ? EFI_SUCCESS : EFI_NOT_FOUND;
}

} // namespace vestrel::stub
