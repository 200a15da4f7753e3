// The devicetree configuration table, and enough of the flattened format to tell a whole tree and read one
// root property.
#include "src/boot/devicetree.h"

#include <algorithm>

#include "base/math.h"
#include "src/fundamental/string-util.h"

namespace vestrel::stub {
namespace {

constexpr u32 fdt_magic = 0xd00dfeed;
constexpr size_t cell_size = sizeof(u32);

enum class FdtToken : u32 { begin_node = 1, end_node = 2, property = 3, nop = 4, end = 9 };

/// The one version whose header gives the structure block's size, which everything here needs.
constexpr u32 fdt_version = 17;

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

struct FdtReservation {
    be64 address;
    be64 size;
};
static_assert(sizeof(FdtReservation) == 16);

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

struct Block {
    u64 offset;
    u64 size;

    bool overlaps(const Block& other) const
    {
        return offset < other.offset + other.size && other.offset < offset + size;
    }
};

/// The reservation map, which ends with an entry of size 0, if it does so inside the blob.
std::optional<Block> reservation_map(Bytes whole, u64 offset)
{
    if (offset % sizeof(u64) != 0)
        return std::nullopt;
    for (u64 entry = offset; const auto reservation = read_at<FdtReservation>(whole, entry);) {
        entry += sizeof(FdtReservation);
        if (reservation->size == u64{0})
            return Block{offset, entry - offset};
    }
    return std::nullopt;
}

/// Where the text at `offset` ends, just past its NUL, if it ends inside `block`.
std::optional<u64> string_end(Bytes block, u64 offset)
{
    if (offset >= block.size())
        return std::nullopt;
    const auto rest = block.subspan(offset);
    const auto nul = std::ranges::find(rest, u8{0});
    if (nul == rest.end())
        return std::nullopt;
    return offset + static_cast<u64>(nul - rest.begin()) + 1;
}

/// One root node, nodes that all close, properties inside nodes whose values lie in the block and whose names
/// lie in the strings, and then the end token.
bool is_whole_structure(Bytes structure, Bytes strings)
{
    u64 offset = 0;
    u64 depth = 0;
    bool root_closed = false;
    while (const auto token = read_at<be32>(structure, offset)) {
        offset += cell_size;
        const FdtToken kind{u32{*token}};
        if (root_closed && kind != FdtToken::end)
            return false;
        switch (kind) {
        case FdtToken::begin_node: {
            const auto end = string_end(structure, offset);
            if (!end || (depth == 0 && *end != offset + 1))
                return false;
            offset = align_up<u64>(*end, cell_size);
            ++depth;
            break;
        }
        case FdtToken::end_node:
            if (depth == 0)
                return false;
            root_closed = --depth == 0;
            break;
        case FdtToken::property: {
            const auto property = read_at<FdtProperty>(structure, offset - cell_size);
            if (depth == 0 || !property || !string_end(strings, property->name_offset))
                return false;
            offset += sizeof(FdtProperty) - cell_size;
            if (!slice(structure, offset, property->length))
                return false;
            offset += align_up<u64>(property->length, cell_size);
            break;
        }
        case FdtToken::nop:
            break;
        case FdtToken::end:
            return root_closed;
        default:
            return false;
        }
    }
    return false;
}

/// Whoever reads the tree later (the firmware's fix-up, the next loader, the kernel) walks its blocks by the
/// header's word, so every block must lie in the blob, apart from the others, and be well formed.
bool is_whole_tree(Bytes blob)
{
    const auto header = read_at<FdtHeader>(blob);
    if (!header || header->magic != fdt_magic || header->totalsize > blob.size() ||
        header->version < fdt_version || header->last_comp_version > fdt_version)
        return false;
    const Bytes whole = blob.first(header->totalsize);

    const Block structure{header->off_dt_struct, header->size_dt_struct};
    const Block strings{header->off_dt_strings, header->size_dt_strings};
    const auto reservations = reservation_map(whole, header->off_mem_rsvmap);
    if (!reservations || structure.offset % cell_size != 0)
        return false;
    for (const Block& block : {*reservations, structure, strings}) {
        if (block.offset < sizeof(FdtHeader) || !slice(whole, block.offset, block.size))
            return false;
    }
    if (structure.overlaps(strings) || reservations->overlaps(structure) || reservations->overlaps(strings))
        return false;
    return is_whole_structure(*slice(whole, structure.offset, structure.size),
                              *slice(whole, strings.offset, strings.size));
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
    if (!is_whole_tree(blob))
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
    // A tree that is not whole names no machine, whatever bytes lie where its compatible would be.
    if (!is_whole_tree(whole))
        return std::nullopt;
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
