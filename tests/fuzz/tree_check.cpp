// Any bytes through the one tree check, with libfdt's full reading as the judge. The two agree on whether a
// blob is a tree and on its root's compatible, but where the check refuses on purpose what libfdt reads;
// and whatever the check passes, libfdt can open and edit in place.
#include "efi/fdt/tree.h"

#include <libfdt.h>

#include <algorithm>

#include "tests/fuzz/fuzzer.h"
#include "tests/fuzz/trees.h"
#include "tests/src/boot/samples.h"

namespace vestrel::fuzz {
namespace {

/// The rules that refuse what libfdt's full check reads, and why each is kept.
bool refuses_on_purpose(fdt::Flaw flaw, Bytes blob)
{
    switch (flaw) {
    // libfdt reads blocks at any offset; an AArch64 kernel reads their cells and entries in place.
    case fdt::Flaw::reservations_misaligned:
    case fdt::Flaw::structure_misaligned:
    // Editing one block moves the others: two that share bytes are both rewritten by an edit of either.
    case fdt::Flaw::blocks_overlap:
    // libfdt's editing finds the root at the structure's first byte.
    case fdt::Flaw::root_not_first:
    // Every reader scans a name each time that it reads its property: so many names cost it time with the
    // square of the tree's size.
    case fdt::Flaw::names_too_long:
        return true;
    // Version 16 bounds a name only by the tree's end, so after an edit it names whatever strings follow.
    case fdt::Flaw::name_outside_strings:
    // A version-16 header ends at byte 36, but every editor opens a tree as version 17, whose header ends at
    // byte 40 with the structure's size: the check keeps those bytes apart from the blocks in every version.
    case fdt::Flaw::block_in_header:
        return fdt_version(blob.data()) < 17;
    default:
        return false;
    }
}

/// libfdt's reading where it can judge one. A version before 16 it opens for no edit, and its full check of
/// one follows a null pointer where a node's name is no path. A length that steps back the check refuses on
/// purpose, as a value that runs past the structure's end.
bool libfdt_reads(Bytes blob)
{
    constexpr u32 oldest_opened_version = 16;
    const void* tree = blob.data();
    return blob.size() >= sizeof(fdt_header) && fdt_check_header(tree) == 0 &&
           fdt_totalsize(tree) <= blob.size() && fdt_version(tree) >= oldest_opened_version &&
           !has_length_that_steps_back(tree) && fdt_check_full(tree, blob.size()) == 0;
}

/// libfdt's first string of the root's compatible. The check names none where the value does not end in a
/// NUL, on purpose: such a value is no list of strings, whatever its first bytes hold.
std::optional<std::string_view> libfdt_compatible(const void* tree)
{
    int length = 0;
    const auto* value = static_cast<const char*>(fdt_getprop(tree, 0, "compatible", &length));
    if (!value || length <= 0 || value[length - 1] != '\0')
        return std::nullopt;
    const char* first = fdt_stringlist_get(tree, 0, "compatible", 0, nullptr);
    return first ? std::optional<std::string_view>{first} : std::nullopt;
}

/// What a loader does to a tree that it hands on: it opens a roomier copy and adds a node and a property.
void check_that_libfdt_edits(const fdt::Tree& tree)
{
    std::vector<u8> copy(tree.whole.size() + 4096);
    const int room = static_cast<int>(copy.size());
    require(fdt_open_into(tree.whole.data(), copy.data(), room) == 0, "libfdt opens a tree that passes");
    // The fuzzer soon learns the node's name and puts one in the tree itself.
    int chosen = fdt_subnode_offset(copy.data(), 0, "chosen-by-fuzzer");
    if (chosen < 0)
        chosen = fdt_add_subnode(copy.data(), 0, "chosen-by-fuzzer");
    require(chosen >= 0, "libfdt finds or adds a node of the root");
    require(fdt_setprop_string(copy.data(), chosen, "bootargs", "console=ttyAMA0") == 0,
            "libfdt adds a property");
    require(fdt_check_full(copy.data(), copy.size()) == 0, "the edited tree is whole");
    require(libfdt_compatible(copy.data()) == tree.compatible, "an edit keeps the root's compatible");
}

} // namespace

std::vector<fake::Blob> seeds()
{
    return {test::devicetree_blob({"acme,slate", "acme,soc"}), test::devicetree_blob({}),
            test::overlapping_devicetree()};
}

void try_input(Bytes input)
{
    const auto tree = fdt::check_tree(input);
    const bool read_by_libfdt = libfdt_reads(input);
    if (!tree) {
        require(!read_by_libfdt || refuses_on_purpose(tree.error(), input),
                "the check refuses what libfdt reads only by a rule that is stricter on purpose, not by " +
                    std::string{fdt::describe(tree.error())});
        return;
    }
    require(read_by_libfdt, "libfdt reads every tree that the check passes");
    require(tree->whole.data() == input.data() && tree->whole.size() == fdt_totalsize(input.data()),
            "the tree is the header's total size from the blob's start");
    require(libfdt_compatible(input.data()) == tree->compatible, "the check finds libfdt's root compatible");
    check_that_libfdt_edits(*tree);
}

} // namespace vestrel::fuzz
