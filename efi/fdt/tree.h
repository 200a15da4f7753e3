// The one reading of a flattened devicetree that both applications make before they install, match or hand
// on a tree: whether it is whole, and where its blocks and its root's own compatible lie. Whatever it passes,
// libfdt can open and edit in place, and the kernel reads as the same tree.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "base/bytes.h"

namespace vestrel::fdt {

/// What makes a blob no tree, one value for each rule of the check. A refused blob names the first broken
/// rule that the check comes upon. Those marked "stricter" are rules that libfdt's own full check does not
/// make; each one keeps out a tree that some reader gets wrong.
enum class Flaw : u8 {
    /// Shorter than a header, or not a devicetree's magic.
    no_header,
    /// The header claims more bytes than there are, or fewer than itself.
    truncated,
    /// Older than version 16, whose node names are paths.
    too_old,
    /// Its oldest reader is newer than version 17, so no reader of ours may read it.
    too_new,
    /// Its oldest reader is newer than its own version.
    versions_contradict,
    /// The reservation map is off its 8-byte line. Stricter.
    reservations_misaligned,
    /// The reservation map has no end entry inside the tree.
    reservations_unterminated,
    /// The structure block is off its 4-byte line. Stricter.
    structure_misaligned,
    /// The structure block, by its header's size, does not lie inside the tree.
    structure_outside,
    /// The strings block does not lie inside the tree.
    strings_outside,
    /// A block begins inside the header.
    block_in_header,
    /// Two blocks share a byte. Stricter.
    blocks_overlap,
    /// The structure does not begin with the root node, say after a no-op. Stricter: libfdt's editing then
    /// finds no root.
    root_not_first,
    /// The root node has a name.
    named_root,
    /// Something other than the end token follows the root: a second root, a no-op, a property or a close.
    after_root,
    /// A property's name does not begin, or does not end with its NUL, inside the strings block. Stricter for
    /// version 16, where libfdt bounds a name only by the tree's end.
    name_outside_strings,
    /// The names of all properties together are longer than four times the tree. Stricter: every reader
    /// scans a property's name each time that it reads the property, and such a tree costs them time with
    /// the square of its size.
    names_too_long,
    /// A token of no known kind.
    unknown_token,
    /// The end token comes with a node still open.
    node_left_open,
    /// The structure block ends before its end token, or inside a token: a node's name, a property's record
    /// or its value.
    no_end,
};

/// A short phrase for a refusal, for logs and test messages.
std::string_view describe(Flaw flaw);

/// The blocks of a whole tree, as spans of the blob that it was read from.
struct Tree {
    /// The header's total size.
    Bytes whole;
    /// Up to the end of its end entry.
    Bytes reservations;
    /// From version 17 as the header sizes it; in version 16 up to the end of its end token.
    Bytes structure;
    Bytes strings;
    u32 version;
    /// The first string of the root's own "compatible" (the root's properties, not a child's), if it has one
    /// that is text ending in a NUL.
    std::optional<std::string_view> compatible;
};

/// Reads `blob` as one whole tree, in time linear in its size and with no memory of its own: one pass over
/// the structure, one backward scan of the strings block that bounds every name, and scans of the names
/// themselves that the bound on their sum cuts off. Bytes past the header's total size are not read.
std::expected<Tree, Flaw> check_tree(Bytes blob);

/// The bytes that a tree at `table` claims by its header, for a configuration table, which carries no size.
/// None unless it lies on a cell's line and its magic is there.
std::optional<Bytes> claimed_bytes(const void* table);

} // namespace vestrel::fdt
