// Installing devicetrees, and matching them by their compatible string.
#include "src/boot/devicetree.h"
#include "tests/efi/fdt/trees.h"
#include "tests/firmware/platform.h"
#include "tests/src/boot/fixture.h"
#include "tests/src/boot/samples.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;

class Devicetree : public StubTest {
protected:
    static void* table() { return ST->find_config_table(EFI_DTB_TABLE_GUID); }

    /// The compatible of the tree that the kernel would get.
    static std::string_view published() { return table() ? *devicetree_get_compatible(table()) : "none"; }

    static Result<> install(DevicetreeState& state, std::string_view compatible)
    {
        return devicetree_install_from_memory(state, devicetree_blob({compatible}));
    }
};

TEST_F(Devicetree, InstallsACopyAndTakesItAwayAgain)
{
    {
        const Blob blob = devicetree_blob({"acme,slate"});
        DevicetreeState state;
        ASSERT_OK(devicetree_install_from_memory(state, blob));
        EXPECT_EQ(fake::blob({static_cast<u8*>(table()), blob.size()}), blob);
        EXPECT_EQ(firmware.memory.region_at(address_of(table()))->type, EfiACPIReclaimMemory);
    }
    EXPECT_EQ(table(), nullptr);
}

TEST_F(Devicetree, WhateverFailsTheLatestGoodTreeIsPublishedAndTheFirmwaresComesBack)
{
    const size_t failures = sweep([&] {
        void* original = firmware.add_table(EFI_DTB_TABLE_GUID, devicetree_blob({"firmware"}));
        firmware.add<fake::DevicetreeFixup>().needed_size = 3 * EFI_PAGE_SIZE;
        bool restore_is_reached = false;
        {
            DevicetreeState state;
            std::string_view expected = "firmware";
            for (const std::string_view name : {"embedded", "addon"}) {
                if (install(state, name))
                    expected = name;
                EXPECT_EQ(published(), expected);
                EXPECT_EQ(firmware.memory.allocated_pages().size(), expected != "firmware");
            }
            restore_is_reached = firmware.calls.nth_failed().empty();
        }
        const bool restore_failed = restore_is_reached && !firmware.calls.nth_failed().empty();
        if (restore_failed)
            EXPECT_EQ(published(), "addon");
        else
            EXPECT_EQ(table(), original);
    });
    EXPECT_EQ(failures, 13);
}

TEST_F(Devicetree, TheFixUpGetsOneLargerBuffer)
{
    auto& fixup = firmware.add<fake::DevicetreeFixup>();
    fixup.needed_size = 5000;
    DevicetreeState state;
    ASSERT_OK(install(state, "first"));
    EXPECT_THAT(fixup.calls, ElementsAre(FieldsAre(Ne(table()), 4096, 3), FieldsAre(table(), 8192, 3)));

    fixup.growth = 4096;
    EXPECT_EQ(install(state, "second").error(), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(fixup.calls.size(), 4);
    EXPECT_EQ(published(), "first");
}

TEST_F(Devicetree, DoesNotPublishWhatIsNoWholeTree)
{
    const Blob blob = devicetree_blob({"acme,slate"});
    DevicetreeState state;
    EXPECT_EQ(devicetree_install_from_memory(state, Bytes{blob}.first(blob.size() - 1)).error(),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(devicetree_install_from_memory(state, Blob(64)).error(), EFI_INVALID_PARAMETER);
    EXPECT_EQ(table(), nullptr);
}

TEST_F(Devicetree, ATreeWhoseBlocksAreOutOfPlaceOrMalformedIsNoTree)
{
    const Blob good = devicetree_blob({"abc"});
    const auto word = [&](size_t offset) -> u32 { return *read_at<be32>(good, offset); };
    const u32 structure = word(8);
    const u32 structure_end = structure + word(36);

    const struct {
        const char* what;
        size_t offset;
        u32 value;
    } cases[] = {
        {"version 15, older than 16 and than its oldest reader", 20, 15},
        {"an oldest reader of 18, newer than 17 and than the version", 24, 18},
        {"a reservation map out of line", 16, word(16) + 4},
        {"a reservation map that runs into the structure", 16, structure - 8},
        {"strings inside the structure", 12, structure + 8},
        {"a named root", structure + 4, 0x78000000},
        {"a property name outside the strings", structure + 16, word(32)},
        {"an unknown token", structure + 8, 5},
        {"no end token", 36, word(36) - 4},
        {"a node left open", structure_end - 8, 4},
        {"a node closed twice", structure_end - 4, 2},
    };
    for (const auto& [what, offset, value] : cases) {
        Blob blob = good;
        write_at(blob, offset, be32{value});
        DevicetreeState state;
        EXPECT_EQ(devicetree_install_from_memory(state, blob).error(), EFI_INVALID_PARAMETER) << what;
        EXPECT_EQ(devicetree_get_compatible(blob.data()), std::nullopt) << what;
    }

    // Version 16 has the same blocks, but the structure block ends where its end token does.
    Blob version_16 = good;
    write_at(version_16, 20, be32{16});
    write_at(version_16, 36, be32{0});
    {
        DevicetreeState installed;
        EXPECT_OK(devicetree_install_from_memory(installed, version_16));
        Blob older_than_its_readers = version_16;
        write_at(older_than_its_readers, 24, be32{17});
        EXPECT_EQ(devicetree_install_from_memory(installed, older_than_its_readers).error(),
                  EFI_INVALID_PARAMETER);
        write_at(version_16, structure_end - 4, be32{4});
        EXPECT_EQ(devicetree_install_from_memory(installed, version_16).error(), EFI_INVALID_PARAMETER);
    }

    // Its header passes, and copying it the way libfdt opens a tree takes a negative size.
    const Blob overlapping = overlapping_devicetree();
    DevicetreeState state;
    EXPECT_EQ(devicetree_install_from_memory(state, overlapping).error(), EFI_INVALID_PARAMETER);
    EXPECT_EQ(devicetree_get_compatible(overlapping.data()), std::nullopt);
    EXPECT_EQ(table(), nullptr);
    EXPECT_TRUE(firmware.memory.allocated_pages().empty());
}

TEST_F(Devicetree, EveryDoorTakesWhatTheOneCheckPassesAndNoMore)
{
    for (const auto& [what, tree, compatible] : fdt::test::sound_trees()) {
        SCOPED_TRACE(what);
        DevicetreeState state;
        EXPECT_OK(devicetree_install_from_memory(state, tree));
        EXPECT_EQ(devicetree_get_compatible(tree.data()), compatible);
        EXPECT_EQ(devicetree_match_by_compatible(tree, "acme,slate").error(),
                  compatible ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    }
    for (const auto& [what, flaw, tree, is_stricter] : fdt::test::flawed_trees()) {
        SCOPED_TRACE(what);
        DevicetreeState state;
        EXPECT_EQ(devicetree_install_from_memory(state, tree).error(), EFI_INVALID_PARAMETER);
        EXPECT_EQ(devicetree_match_by_compatible(tree, "acme,slate").error(), EFI_INVALID_PARAMETER);
        // A table has no size for its header to claim too much of.
        if (flaw != fdt::Flaw::truncated)
            EXPECT_EQ(devicetree_get_compatible(tree.data()), std::nullopt);
    }
    EXPECT_EQ(table(), nullptr);
}

TEST_F(Devicetree, OnlyTheRootsFirstCompatibleMatches)
{
    const Blob blob = devicetree_blob({"acme,slate", "acme,soc"});
    EXPECT_OK(devicetree_match_by_compatible(blob, "acme,slate"));
    for (const char* other : {"acme,soc", "acme,slat", "acme,slate2", "sample,child"})
        EXPECT_EQ(devicetree_match_by_compatible(blob, other).error(), EFI_NOT_FOUND) << other;
    EXPECT_EQ(devicetree_match_by_compatible(devicetree_blob({}), "sample,child").error(),
              EFI_INVALID_PARAMETER);
}

TEST_F(Devicetree, MalformedBlobsHaveNoCompatible)
{
    const Blob good = devicetree_blob({"abc"});
    const auto word = [&](size_t offset) -> u32 { return *read_at<be32>(good, offset); };
    // The root's name takes two cells and its model five.
    const size_t model = word(8) + 8;
    const size_t compatible = model + 20;

    const struct {
        const char* what;
        size_t offset;
        u32 value;
    } cases[] = {
        {"magic", 0, 0xd00dfeee},
        {"total size", 4, word(4) + 1},
        {"strings past the end", 32, word(32) + 1},
        {"strings that wrap round", 32, ~u32{0}},
        {"the name without its NUL", 32, 10},
        {"structure into the strings", 36, word(36) + 4},
        {"odd structure size", 36, word(36) - 2},
        {"the value cut off", 36, 8 + 20 + 12},
        {"an end token", model, 9},
        {"a huge property before it", model + 4, ~u32{0}},
        {"empty value", compatible + 4, 0},
        {"value without NUL", compatible + 4, 3},
    };
    for (const auto& [what, offset, value] : cases) {
        Blob blob = good;
        write_at(blob, offset, be32{value});
        EXPECT_EQ(devicetree_match_by_compatible(blob, "abc").error(), EFI_INVALID_PARAMETER) << what;
    }

    Blob shifted{0};
    fake::append(shifted, good);
    EXPECT_EQ(devicetree_match_by_compatible(Bytes{shifted}.subspan(1), "abc").error(),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(devicetree_match_by_compatible(Bytes{good}.first(39), "abc").error(), EFI_INVALID_PARAMETER);

    Blob with_no_ops = good;
    for (size_t offset = model; offset < compatible; offset += 4)
        write_at(with_no_ops, offset, be32{4});
    EXPECT_OK(devicetree_match_by_compatible(with_no_ops, "abc"));
}

} // namespace
} // namespace vestrel::stub
