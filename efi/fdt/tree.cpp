// A single pass over a flattened devicetree's structure, with every name bounded by what one earlier pass
// over the strings block learned, so that no input costs more than a few reads of each byte.
#include "efi/fdt/tree.h"

#include <algorithm>

#include "base/math.h"

namespace vestrel::fdt {
namespace {

constexpr u32 magic = 0xd00dfeed;
constexpr u64 cell_size = sizeof(u32);

enum class Token : u32 { begin_node = 1, end_node = 2, property = 3, nop = 4, end = 9 };

/// The versions that every reader of ours shares. From 17 on the header gives the structure block's size;
/// in 16 the block ends with its end token.
constexpr u32 oldest_version = 16;
constexpr u32 newest_version = 17;

/// Every reader finds the end of a property's name by looking for its NUL, each time that it reads the
/// property, so what the names take together is what reading a tree costs. Real trees' names take about a
/// third of a byte per byte of tree; the bound keeps every reader's work linear in the tree.
constexpr u64 names_per_tree_byte = 4;

struct Header {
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
static_assert(sizeof(Header) == 40 && offsetof(Header, size_dt_struct) == 36);

struct Reservation {
    be64 address;
    be64 size;
};
static_assert(sizeof(Reservation) == 16);

/// The value follows, padded to whole cells.
struct Property {
    be32 token;
    be32 length;
    be32 name_offset;
};
static_assert(sizeof(Property) == 3 * cell_size);

struct Block {
    u64 offset;
    u64 size;

    bool overlaps(const Block& other) const
    {
        return offset < other.offset + other.size && other.offset < offset + size;
    }
};

Bytes bytes_of(Bytes whole, const Block& block)
{
    return whole.subspan(block.offset, block.size);
}

/// Up to the end of the entry of size 0 that ends the map.
std::expected<Block, Flaw> reservation_map(Bytes whole, u64 offset)
{
    if (offset % sizeof(u64) != 0)
        return std::unexpected{Flaw::reservations_misaligned};
    for (u64 entry = offset; const auto reservation = read_at<Reservation>(whole, entry);) {
        entry += sizeof(Reservation);
        if (reservation->size == u64{0})
            return Block{offset, entry - offset};
    }
    return std::unexpected{Flaw::reservations_unterminated};
}

/// A name at an offset ends inside the block exactly when some NUL lies at or after that offset, that is,
/// when the offset is not past the block's last NUL. So one backward pass answers every name in constant
/// time, however many names share one long string.
class Strings {
public:
    explicit Strings(Bytes block) : block_{block}, names_end_{block.size()}
    {
        while (names_end_ > 0 && block[names_end_ - 1] != 0)
            --names_end_;
    }

    bool holds_name_at(u64 offset) const { return offset < names_end_; }

    /// The length with its NUL of the name at an offset that holds one, if it is at most `most`.
    std::optional<u64> name_size(u64 offset, u64 most) const
    {
        const u64 room = std::min(names_end_ - offset, most);
        const void* nul = __builtin_memchr(block_.data() + offset, 0, room);
        if (!nul)
            return std::nullopt;
        return static_cast<u64>(static_cast<const u8*>(nul) - block_.data()) - offset + 1;
    }

    bool is_named(u64 offset, std::string_view wanted) const
    {
        const auto name = slice(block_, offset, wanted.size() + 1);
        return name && std::ranges::equal(name->first(wanted.size()), bytes_in(wanted)) && name->back() == 0;
    }

private:
    Bytes block_;
    /// Just past the block's last NUL; 0 if it has none.
    u64 names_end_;
};

/// One pass over the structure block, which also picks up the root's own compatible on the way.
class Walk {
public:
    Walk(Bytes structure, const Strings& strings, u64 name_budget)
        : structure_{structure}, strings_{strings}, name_budget_{name_budget}
    {}

    /// The size of the structure up to the end of its end token.
    std::expected<u64, Flaw> run()
    {
        // libfdt edits a tree through the node at offset 0, whatever comes before the root.
        if (read_at<be32>(structure_) != be32{static_cast<u32>(Token::begin_node)})
            return std::unexpected{Flaw::root_not_first};
        while (const auto token = read_at<be32>(structure_, offset_)) {
            offset_ += cell_size;
            const Token kind{u32{*token}};
            if (kind == Token::end)
                return depth_ == 0 ? std::expected<u64, Flaw>{offset_}
                                   : std::unexpected{Flaw::node_left_open};
            // libfdt's full check lets only the end token follow the root.
            if (root_closed_)
                return std::unexpected{Flaw::after_root};
            if (const auto step = take(kind); !step)
                return std::unexpected{step.error()};
        }
        return std::unexpected{Flaw::no_end};
    }

    std::optional<std::string_view> compatible() const { return compatible_; }

private:
    std::expected<void, Flaw> take(Token token)
    {
        switch (token) {
        case Token::begin_node:
            return begin_node();
        case Token::end_node:
            in_root_properties_ = false;
            root_closed_ = --depth_ == 0;
            return {};
        case Token::property:
            return property();
        case Token::nop:
            return {};
        default:
            return std::unexpected{Flaw::unknown_token};
        }
    }

    std::expected<void, Flaw> begin_node()
    {
        const u64 name = offset_;
        while (offset_ < structure_.size() && structure_[offset_] != 0)
            ++offset_;
        if (offset_ == structure_.size())
            return std::unexpected{Flaw::no_end};
        if (depth_ == 0 && offset_ != name)
            return std::unexpected{Flaw::named_root};
        offset_ = align_up<u64>(offset_ + 1, cell_size);
        in_root_properties_ = depth_ == 0;
        ++depth_;
        return {};
    }

    std::expected<void, Flaw> property()
    {
        const auto record = read_at<Property>(structure_, offset_ - cell_size);
        const auto value =
            record ? slice(structure_, offset_ + sizeof(Property) - cell_size, record->length) : std::nullopt;
        if (!value)
            return std::unexpected{Flaw::no_end};
        if (!strings_.holds_name_at(record->name_offset))
            return std::unexpected{Flaw::name_outside_strings};
        const auto name_size = strings_.name_size(record->name_offset, name_budget_);
        if (!name_size)
            return std::unexpected{Flaw::names_too_long};
        name_budget_ -= *name_size;
        offset_ += sizeof(Property) - cell_size + align_up<u64>(record->length, cell_size);

        // The first compatible is the one that every reader finds.
        if (in_root_properties_ && !compatible_seen_ &&
            strings_.is_named(record->name_offset, "compatible")) {
            compatible_seen_ = true;
            if (!value->empty() && value->back() == 0)
                compatible_ = std::string_view{reinterpret_cast<const char*>(value->data())};
        }
        return {};
    }

    Bytes structure_;
    const Strings& strings_;
    /// What is left of the bytes that the names of all properties together may take.
    u64 name_budget_;
    u64 offset_ = 0;
    /// The root comes first, and nothing but the end token after it, so a close never finds depth 0.
    u64 depth_ = 0;
    bool root_closed_ = false;
    /// The root's own properties come before its first child.
    bool in_root_properties_ = false;
    bool compatible_seen_ = false;
    std::optional<std::string_view> compatible_;
};

std::expected<Header, Flaw> read_header(Bytes blob)
{
    const auto header = read_at<Header>(blob);
    if (!header || header->magic != magic)
        return std::unexpected{Flaw::no_header};
    if (header->totalsize > blob.size())
        return std::unexpected{Flaw::truncated};
    if (header->version < oldest_version)
        return std::unexpected{Flaw::too_old};
    if (header->last_comp_version > newest_version)
        return std::unexpected{Flaw::too_new};
    // A tree that names an oldest reader newer than its own version contradicts itself.
    if (header->version < header->last_comp_version)
        return std::unexpected{Flaw::versions_contradict};
    return *header;
}

/// Version 16 gives no size for the structure block: until the walk finds its end, it may reach the tree's.
std::expected<Block, Flaw> structure_room(const Header& header)
{
    const u64 start = header.off_dt_struct;
    if (start % cell_size != 0)
        return std::unexpected{Flaw::structure_misaligned};
    const u64 size = header.version >= newest_version
                         ? u64{header.size_dt_struct}
                         : u64{header.totalsize} - std::min<u64>(start, header.totalsize);
    if (start + size > header.totalsize)
        return std::unexpected{Flaw::structure_outside};
    return Block{start, size};
}

struct Layout {
    Block reservations;
    Block structure;
    Block strings;
};

/// Whoever reads the tree later (the firmware's fix-up, the loader's libfdt, the kernel) finds its blocks by
/// the header's word, and edits one by moving the others: each must lie apart from the others and the header.
std::expected<void, Flaw> check_places(const Layout& layout)
{
    for (const Block& block : {layout.reservations, layout.structure, layout.strings}) {
        if (block.offset < sizeof(Header))
            return std::unexpected{Flaw::block_in_header};
    }
    if (layout.structure.overlaps(layout.strings) || layout.reservations.overlaps(layout.structure) ||
        layout.reservations.overlaps(layout.strings))
        return std::unexpected{Flaw::blocks_overlap};
    return {};
}

} // namespace

std::expected<Tree, Flaw> check_tree(Bytes blob)
{
    const auto header = read_header(blob);
    if (!header)
        return std::unexpected{header.error()};
    const Bytes whole = blob.first(header->totalsize);

    const auto reservations = reservation_map(whole, header->off_mem_rsvmap);
    if (!reservations)
        return std::unexpected{reservations.error()};
    const auto room = structure_room(*header);
    if (!room)
        return std::unexpected{room.error()};
    const Block strings_block{header->off_dt_strings, header->size_dt_strings};
    if (!slice(whole, strings_block.offset, strings_block.size))
        return std::unexpected{Flaw::strings_outside};

    const Strings strings{bytes_of(whole, strings_block)};
    Walk walk{bytes_of(whole, *room), strings, names_per_tree_byte * whole.size()};
    const auto walked = walk.run();
    if (!walked)
        return std::unexpected{walked.error()};
    const Layout layout{
        .reservations = *reservations,
        .structure = {room->offset, header->version >= newest_version ? room->size : *walked},
        .strings = strings_block,
    };
    if (const auto placed = check_places(layout); !placed)
        return std::unexpected{placed.error()};

    return Tree{
        .whole = whole,
        .reservations = bytes_of(whole, layout.reservations),
        .structure = bytes_of(whole, layout.structure),
        .strings = bytes_of(whole, layout.strings),
        .version = header->version,
        .compatible = walk.compatible(),
    };
}

std::optional<Bytes> claimed_bytes(const void* table)
{
    const auto address = reinterpret_cast<uintptr_t>(table);
    if (address % cell_size != 0)
        return std::nullopt;
    const auto& header = *static_cast<const Header*>(table);
    if (header.magic != magic || !checked_add(u64{address}, header.totalsize))
        return std::nullopt;
    return Bytes{static_cast<const u8*>(table), header.totalsize};
}

std::string_view describe(Flaw flaw)
{
    switch (flaw) {
    case Flaw::no_header:
        return "no devicetree header";
    case Flaw::truncated:
        return "a total size past the bytes at hand";
    case Flaw::too_old:
        return "a version older than 16";
    case Flaw::too_new:
        return "an oldest reader newer than 17";
    case Flaw::versions_contradict:
        return "an oldest reader newer than the version";
    case Flaw::reservations_misaligned:
        return "a reservation map off its line";
    case Flaw::reservations_unterminated:
        return "a reservation map without its end entry";
    case Flaw::structure_misaligned:
        return "a structure block off its line";
    case Flaw::structure_outside:
        return "a structure block past the end";
    case Flaw::strings_outside:
        return "a strings block past the end";
    case Flaw::block_in_header:
        return "a block inside the header";
    case Flaw::blocks_overlap:
        return "blocks that share bytes";
    case Flaw::root_not_first:
        return "something before the root";
    case Flaw::named_root:
        return "a named root";
    case Flaw::after_root:
        return "more than the end token after the root";
    case Flaw::name_outside_strings:
        return "a property name outside the strings";
    case Flaw::names_too_long:
        return "property names longer together than four times the tree";
    case Flaw::unknown_token:
        return "an unknown token";
    case Flaw::node_left_open:
        return "a node left open";
    case Flaw::no_end:
        return "a structure that ends before its end token";
    }
    return "an unknown flaw";
}

} // namespace vestrel::fdt
