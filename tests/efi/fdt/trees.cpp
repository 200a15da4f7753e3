/*
 * Builds flattened devicetrees as raw bytes, for trying a tree check on exact layouts. Structure
 * appends big-endian tokens to its own blob, and a Shape joins that blob with the other blocks and
 * the header words to falsify. lay_out resolves the offsets, writes reservations, structure and
 * strings in that order, and puts the header over them last. The case lists are small departures
 * from the default Shape. Their hand-set offsets rest on the defaults' exact sizes, so a change to
 * a default can move the flaw elsewhere.
 */
#include "tests/efi/fdt/trees.h"

#include <algorithm>

#include "base/math.h"

namespace vestrel::fdt::test {
namespace {

constexpr u32 header_size = 40;

// Grows the blob when needed and never shrinks it. A gap between the old end and offset is filled
// with zeros, and bytes already there are overwritten. The bytes must not point into the blob
// itself, as the resize may move its storage.
void put(Blob& blob, size_t offset, Bytes bytes)
{
    if (blob.size() < offset + bytes.size())
        blob.resize(offset + bytes.size());
    std::ranges::copy(bytes, blob.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Two 64-bit words for each entry, then 16 zero bytes as the end entry unless the shape leaves it
// out: 32 bytes for one reservation, 16 for none.
Blob reservation_map(const Shape& shape)
{
    Blob map;
    for (const auto& [address, size] : shape.reservations) {
        put(map, map.size(), bytes_of(be64{address}));
        put(map, map.size(), bytes_of(be64{size}));
    }
    if (shape.reservations_end)
        map.resize(map.size() + 16);
    return map;
}

/// The sound root, with its child's cells replaced by `child`.
Structure root_with(const std::string& child_name)
{
    // Both nodes are still open on return. The caller closes them, or writes one end_node too few
    // to leave the root open.
    Structure structure;
    // The explicit length keeps the NULs, 10 + 1 and 8 + 1 bytes. Made from the bare literal, the
    // string would end at the first one.
    structure.begin_node("").property(compatible_name, std::string{"acme,slate\0acme,soc\0", 20});
    structure.begin_node(child_name).property(compatible_name, std::string{"arm,cortex-a72\0", 15});
    return structure;
}

Shape with_structure(Structure structure)
{
    return {.structure = structure.bytes()};
}

// lay_out pads a tree up to the total size it claims, so a blob shorter than its claim has to be
// cut afterwards.
Blob cut_short(Blob tree, size_t size)
{
    tree.resize(size);
    return tree;
}

} // namespace

Structure& Structure::word(u32 value)
{
    put(bytes_, bytes_.size(), bytes_of(be32{value}));
    return *this;
}

// The + 1 is the name's NUL, which resize writes as zero together with the padding. With its token
// an empty name takes 8 bytes, and "cpu@0" takes 4 + 5 + 1, padded to 12.
Structure& Structure::begin_node(std::string_view name)
{
    word(1);
    put(bytes_, bytes_.size(), bytes_in(name));
    bytes_.resize(align_up<size_t>(bytes_.size() + 1, 4));
    return *this;
}

Structure& Structure::end_node()
{
    return word(2);
}

// The length cell holds the size before padding: a value of 15 bytes says 15 and takes 16. No NUL
// is added, so a string's NUL has to be part of the value.
Structure& Structure::property(u32 name_offset, std::string_view value)
{
    word(3).word(static_cast<u32>(value.size())).word(name_offset);
    put(bytes_, bytes_.size(), bytes_in(value));
    bytes_.resize(align_up<size_t>(bytes_.size(), 4));
    return *this;
}

Structure& Structure::nop()
{
    return word(4);
}

Structure& Structure::end()
{
    return word(9);
}

// 108 bytes long: 8 for the root's token and name, 32 for its compatible, 12 for the child's token
// and name, 28 and 16 for the child's properties, and 12 for the three closing tokens.
// flawed_trees relies on these positions.
Structure sound_structure(u32 names_at)
{
    Structure structure;
    structure.begin_node("").property(names_at + compatible_name, std::string{"acme,slate\0acme,soc\0", 20});
    structure.begin_node("cpu@0").property(names_at + compatible_name, std::string{"arm,cortex-a72\0", 15});
    structure.property(names_at + reg_name, std::string{"\0\0\0\0", 4});
    return structure.end_node().end_node().end();
}

// By default the map lies at 40, the structure at 72 and the strings at 180, which makes 195
// bytes. Overlapping or misaligned offsets are taken as given, and where blocks share bytes the
// one written later wins.
Blob lay_out(const Shape& shape)
{
    const Blob map = reservation_map(shape);
    // Each default builds on the offset before it, so a block that is moved takes the unplaced
    // ones behind it along: with the structure at 74, the strings land at 182.
    const u32 reservations_at = shape.reservations_at.value_or(header_size);
    const u32 structure_at = shape.structure_at.value_or(reservations_at + map.size());
    const u32 strings_at = shape.strings_at.value_or(structure_at + shape.structure.size());
    const auto structure_size = static_cast<u32>(shape.structure.size());
    const auto strings_size = static_cast<u32>(shape.strings.size());

    Blob tree(header_size);
    put(tree, reservations_at, map);
    put(tree, structure_at, shape.structure);
    put(tree, strings_at, bytes_in(shape.strings));
    // A claim beyond the blocks is filled up with zeros. A smaller claim goes into the header and
    // cuts nothing off.
    const u32 totalsize = shape.totalsize.value_or(static_cast<u32>(tree.size()));
    tree.resize(std::max<size_t>(tree.size(), totalsize));

    // The structure's size came into the format with version 17, so for an older version that word
    // is 0 unless the shape sets it.
    const be32 header[] = {
        0xd00dfeed,
        totalsize,
        structure_at,
        strings_at,
        reservations_at,
        shape.version,
        shape.last_comp_version,
        0,
        shape.size_dt_strings.value_or(strings_size),
        shape.size_dt_struct.value_or(shape.version >= 17 ? structure_size : 0),
    };
    put(tree, 0, bytes_of(header));
    return tree;
}

// The compatible to expect is the first string of the root's first such property, provided that it
// comes before any child. If it is missing, empty, without its NUL or behind a child, there is
// none.
std::vector<SoundTree> sound_trees()
{
    // SoundTree keeps a view, so this has to point at a literal that outlives the call.
    // child_compatible can be a local string because its bytes are copied into the trees.
    const std::string_view slate = "acme,slate";
    const std::string child_compatible{"sample,child\0", 13};
    return {
        {"version 17", lay_out({}), slate},
        {"version 16", lay_out({.version = 16}), slate},
        {"version 16 read by 16", lay_out({.version = 16, .last_comp_version = 16}), slate},
        {"version 18 that 16 reads", lay_out({.version = 18}), slate},
        {"strings before the structure", lay_out({.structure_at = 88, .strings_at = 72}), slate},
        {"version 16 with strings before the structure",
         lay_out({.version = 16, .structure_at = 88, .strings_at = 72}), slate},
        {"no reservations, and no-ops about the root's compatible",
         lay_out({.reservations = {},
                  .structure = Structure{}
                                   .begin_node("")
                                   .nop()
                                   .property(compatible_name, std::string{"acme,slate\0", 11})
                                   .nop()
                                   .end_node()
                                   .end()
                                   .bytes()}),
         slate},
        {"a root without a compatible above an empty-named child with one",
         lay_out(with_structure(Structure{}
                                    .begin_node("")
                                    .begin_node("")
                                    .property(compatible_name, child_compatible)
                                    .end_node()
                                    .end_node()
                                    .end())),
         std::nullopt},
        {"a root whose compatible follows its child",
         lay_out(with_structure(Structure{}
                                    .begin_node("")
                                    .begin_node("cpu@0")
                                    .end_node()
                                    .property(compatible_name, child_compatible)
                                    .end_node()
                                    .end())),
         std::nullopt},
        {"a root with two compatibles",
         lay_out(with_structure(Structure{}
                                    .begin_node("")
                                    .property(compatible_name, std::string{"acme,slate\0", 11})
                                    .property(compatible_name, child_compatible)
                                    .end_node()
                                    .end())),
         slate},
        {"an empty compatible",
         lay_out(with_structure(Structure{}.begin_node("").property(compatible_name, "").end_node().end())),
         std::nullopt},
        {"a compatible without its NUL",
         lay_out(
             with_structure(Structure{}.begin_node("").property(compatible_name, "acme").end_node().end())),
         std::nullopt},
    };
}

// The names are suffixes of one string, so together they are far longer than the tree: 20 names in
// 200 bytes have 199 down to 180 characters, 3790 in all, in a tree of 512 bytes. length must be
// at least 1, or length - 1 wraps.
Blob names_in_one_string(u32 count, u32 length, std::optional<u32> totalsize)
{
    Structure structure;
    structure.begin_node("");
    for (u32 name = 0; name < count; ++name)
        structure.property(name, "");
    structure.end_node().end();
    return lay_out({.reservations = {},
                    .structure = structure.bytes(),
                    .strings = std::string(length - 1, 'a') + '\0',
                    .totalsize = totalsize});
}

std::vector<FlawedTree> flawed_trees()
{
    const Blob sound = lay_out({});
    const u32 sound_size = static_cast<u32>(sound.size());
    Blob wrong_magic = sound;
    wrong_magic[3] ^= 1;
    // This is 108. Four more bytes take the claimed end past the real one and keep it a multiple
    // of 4, and four fewer leave out the end token.
    const auto size = static_cast<u32>(sound_structure().bytes().size());
    // The child's name begins 44 bytes into the structure.
    const u32 inside_child_name = 48;

    // In the overlaps the shared bytes suit both blocks, which leaves the overlap as the one thing
    // wrong. Strings at 42 end on byte 56, where their NUL is also the zero first byte of the
    // address 0x8000'0000. Strings at 64 begin with eight zeros, which are the second half of the
    // end entry at 56. The unterminated map lies behind the other blocks, so that its one entry,
    // bytes 168 to 183, ends the tree.
    return {
        {"a wrong magic", Flaw::no_header, wrong_magic, false},
        {"a total size past the blob", Flaw::truncated,
         cut_short(lay_out({.totalsize = sound_size + 8}), sound_size), false},
        {"version 15", Flaw::too_old, lay_out({.version = 15, .last_comp_version = 15}), false},
        {"an oldest reader of version 18", Flaw::too_new, lay_out({.version = 18, .last_comp_version = 18}),
         false},
        {"version 16 whose oldest reader is 17", Flaw::versions_contradict,
         lay_out({.version = 16, .last_comp_version = 17}), false},
        {"a reservation map off its line", Flaw::reservations_misaligned,
         lay_out({.reservations = {}, .reservations_at = 44}), true},
        {"a reservation map that reaches the end without its end entry", Flaw::reservations_unterminated,
         lay_out({.reservations = {{1, 1}},
                  .reservations_end = false,
                  .reservations_at = 168,
                  .structure_at = 40}),
         false},
        {"a structure block off its line", Flaw::structure_misaligned, lay_out({.structure_at = 74}), true},
        {"a structure block that its size takes past the end", Flaw::structure_outside,
         lay_out({.structure_at = 88, .strings_at = 72, .size_dt_struct = size + 4}), false},
        {"a strings block past the end", Flaw::strings_outside,
         lay_out({.size_dt_strings = static_cast<u32>(sound_strings.size()) + 1}), false},
        // Its end entry is the header's last two words and the eight bytes after the header.
        {"a reservation map in the header", Flaw::block_in_header,
         lay_out({.reservations = {}, .reservations_at = 32, .structure_at = 48}), false},
        {"strings whose last byte is the reservation map's first", Flaw::blocks_overlap,
         lay_out({.reservations_at = 56, .structure_at = 88, .strings_at = 42}), true},
        {"strings that begin inside the reservation map's end entry", Flaw::blocks_overlap,
         lay_out({.structure = sound_structure(8).bytes(),
                  .strings = std::string(8, '\0') + sound_strings,
                  .structure_at = 88,
                  .strings_at = 64}),
         true},
        // Its end entry's first half is the structure's last two tokens.
        {"a reservation map that begins inside the structure", Flaw::blocks_overlap,
         lay_out({.reservations = {}, .reservations_at = 144, .structure_at = 44, .strings_at = 160}), true},
        {"a version-17 structure size that runs into the strings", Flaw::blocks_overlap,
         lay_out({.size_dt_struct = size + 4}), true},
        {"a no-op before the root", Flaw::root_not_first,
         lay_out(with_structure(Structure{}.nop().begin_node("").end_node().end())), true},
        {"a named root", Flaw::named_root,
         lay_out(with_structure(Structure{}.begin_node("x").end_node().end())), false},
        {"a second root", Flaw::after_root,
         lay_out(with_structure(Structure{}.begin_node("").end_node().begin_node("").end_node().end())),
         false},
        {"a no-op after the root", Flaw::after_root,
         lay_out(with_structure(Structure{}.begin_node("").end_node().nop().end())), false},
        {"a property after the root", Flaw::after_root,
         lay_out(with_structure(Structure{}.begin_node("").end_node().property(reg_name, "").end())), false},
        // The scan for its NUL would begin where the strings block ends.
        {"a name at the strings block's end", Flaw::name_outside_strings,
         lay_out(with_structure(Structure{}.begin_node("").property(15, "").end_node().end())), false},
        {"a name past the strings block, where a NUL follows", Flaw::name_outside_strings,
         lay_out({.structure = Structure{}.begin_node("").property(16, "").end_node().end().bytes(),
                  .structure_at = 88,
                  .strings_at = 72}),
         false},
        {"a name with no NUL inside the strings", Flaw::name_outside_strings,
         lay_out({.strings = std::string{"compatible\0reg", 14}}), false},
        // Whatever strings a reader adds after the block would give the root's compatible their name.
        {"a version-16 name that lies past its strings block", Flaw::name_outside_strings,
         lay_out({.version = 16,
                  .last_comp_version = 16,
                  .structure = Structure{}
                                   .begin_node("")
                                   .property(5, std::string{"acme,slate\0", 11})
                                   .property(0, "")
                                   .end_node()
                                   .end()
                                   .bytes(),
                  .strings = std::string{"reg\0_compatible\0", 16},
                  .size_dt_strings = 4}),
         true},
        // Each name is about 200 bytes, and there are 20 of them in a tree of about 500.
        {"names at offsets of one long string", Flaw::names_too_long, names_in_one_string(20, 200), true},
        {"an unknown token", Flaw::unknown_token,
         lay_out(with_structure(Structure{}.begin_node("").word(5).end_node().end())), false},
        {"a node left open", Flaw::node_left_open,
         lay_out(with_structure(root_with("cpu@0").end_node().end())), false},
        {"a structure size that stops short of its end token", Flaw::no_end,
         lay_out({.size_dt_struct = size - 4}), false},
        {"a property value past the structure", Flaw::no_end,
         lay_out(
             with_structure(Structure{}.begin_node("").word(3).word(1000).word(reg_name).end_node().end())),
         false},
        {"a node name past the structure", Flaw::no_end, lay_out({.size_dt_struct = inside_child_name}),
         false},
    };
}

} // namespace vestrel::fdt::test
