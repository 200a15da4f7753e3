// The one tree check, judged against libfdt's own reading of the same trees.
#include "efi/fdt/tree.h"

#include <gmock/gmock.h>
#include <libfdt.h>

#include "tests/efi/fdt/trees.h"

namespace vestrel::fdt::test {
namespace {

using namespace testing;

/// The root's first compatible string as libfdt reads it; none unless the value is text ending in a NUL.
std::optional<std::string> libfdt_compatible(const Blob& tree)
{
    int length = 0;
    const auto* value = static_cast<const char*>(fdt_getprop(tree.data(), 0, "compatible", &length));
    if (!value || length <= 0 || value[length - 1] != 0)
        return std::nullopt;
    return std::string{value};
}

/// The versions before 16 take node names for paths, which libfdt's walk does not read.
bool libfdt_reads(const Blob& tree)
{
    return fdt_version(tree.data()) >= 16;
}

TEST(TreeCheck, PassesSoundTreesWithTheRootCompatibleThatLibfdtReads)
{
    for (const auto& [what, tree, compatible] : sound_trees()) {
        SCOPED_TRACE(what);
        const auto checked = check_tree(tree);
        ASSERT_TRUE(checked) << describe(checked.error());
        EXPECT_EQ(checked->compatible, compatible);

        ASSERT_EQ(fdt_check_full(tree.data(), tree.size()), 0);
        EXPECT_EQ(libfdt_compatible(tree), compatible);
        EXPECT_EQ(checked->version, fdt_version(tree.data()));
        EXPECT_EQ(checked->whole.size(), fdt_totalsize(tree.data()));
        EXPECT_EQ(checked->strings.data(), tree.data() + fdt_off_dt_strings(tree.data()));
        EXPECT_EQ(checked->strings.size(), fdt_size_dt_strings(tree.data()));
        EXPECT_EQ(checked->reservations.data(), tree.data() + fdt_off_mem_rsvmap(tree.data()));
        EXPECT_EQ(checked->reservations.size(), 16 * (fdt_num_mem_rsv(tree.data()) + 1));
        EXPECT_EQ(checked->structure.data(), tree.data() + fdt_off_dt_struct(tree.data()));
    }
}

TEST(TreeCheck, GivesTheStructureUpToItsEndTokenOrAsSized)
{
    const auto structure = sound_structure().bytes().size();
    EXPECT_EQ(check_tree(lay_out({.version = 16}))->structure.size(), structure);
    EXPECT_EQ(check_tree(lay_out({.strings_at = 200, .size_dt_struct = structure + 8}))->structure.size(),
              structure + 8);
    // Nothing past the header's total size is read.
    Blob followed = lay_out({});
    followed.push_back(0xff);
    EXPECT_EQ(check_tree(followed)->whole.size(), followed.size() - 1);
}

TEST(TreeCheck, RefusesEachFlawedTreeForItsOwnFlawAndSaysWhereLibfdtWouldPassIt)
{
    for (const auto& [what, flaw, tree, is_stricter] : flawed_trees()) {
        SCOPED_TRACE(what);
        const auto checked = check_tree(tree);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), flaw) << describe(checked.error());
        if (libfdt_reads(tree))
            EXPECT_EQ(fdt_check_full(tree.data(), tree.size()) == 0, is_stricter);
    }
    EXPECT_EQ(check_tree(Blob(39)).error(), Flaw::no_header);
}

TEST(TreeCheck, LetsNamesTakeFourTimesTheTreeAndNoMore)
{
    // The names take 400 + 399 + ... + 381 = 7810 bytes, which 1953 bytes of tree allow and 1952 do not.
    EXPECT_TRUE(check_tree(names_in_one_string(20, 400, 1953)));
    EXPECT_EQ(check_tree(names_in_one_string(20, 400, 1952)).error(), Flaw::names_too_long);
}

} // namespace
} // namespace vestrel::fdt::test
