// The kernel's devicetree, the final memory map, and the exit from boot services.
#include <libfdt.h>

#include "efi/include/devicetree.h"
#include "efi/zimg-loader/memory_map.h"
#include "tests/efi/fdt/trees.h"
#include "tests/efi/zimg-loader/fixture.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"

namespace vestrel::zimg::test {
namespace {

// The last line of each boot that fails over the devicetree, the memory map or the exit itself;
// the line before it names the cause.
constexpr std::string_view gave_up = "ERROR: Failed to update FDT and exit boot services";
constexpr std::string_view not_constructed = "ERROR: Unable to construct new device tree.";

// Devicetree strings are stored with their terminating NUL, which Blob(1) supplies, so comparisons
// with raw property values need it too.
Blob c_string(std::string_view text)
{
    return joined({blob(text), Blob(1)});
}

/// Sound, but larger than the kernel's tree may be, so libfdt cannot open it there.
Blob too_large_devicetree()
{
    Blob tree = source_devicetree("large");
    tree.resize(3 * MiB);
    // Opening the tree in place raises its total size to the 3 MiB of the buffer. Without that,
    // fdt_setprop would find no free room for the 2 MiB property.
    fdt_open_into(tree.data(), tree.data(), static_cast<int>(tree.size()));
    fdt_setprop(tree.data(), 0, "ballast", Blob(2 * MiB).data(), 2 * MiB);
    return tree;
}

/// Sound but for a version that no reader of ours takes, and a byte short of its total size.
Blob truncated_newer_devicetree()
{
    Blob tree = fdt::test::lay_out({.version = 18, .last_comp_version = 18});
    tree.pop_back();
    return tree;
}

/// The kernel's tree as opening the source and deleting its reservations one by one, from the last, would
/// give it, with the /chosen properties that the loader wrote copied in their order.
Blob opened_one_reservation_at_a_time(const Blob& source, const void* kernel_tree)
{
    Blob tree(2 * MiB);
    EXPECT_EQ(fdt_open_into(source.data(), tree.data(), static_cast<int>(tree.size())), 0);
    // Deleting an entry moves the later ones down, so counting downwards keeps the remaining
    // indices right.
    for (int entry = fdt_num_mem_rsv(tree.data()) - 1; entry >= 0; --entry)
        EXPECT_EQ(fdt_del_mem_rsv(tree.data(), entry), 0);
    // The source must have no /chosen of its own: fdt_add_subnode would then return an error
    // instead of an offset, and the fdt_setprop calls below would fail with it.
    const int chosen = fdt_add_subnode(tree.data(), 0, "chosen");
    const int written = fdt_path_offset(kernel_tree, "/chosen");
    // libfdt puts each new property first in its node, so the last that the loader wrote is read first.
    std::vector<int> properties;
    int property = 0;
    fdt_for_each_property_offset(property, kernel_tree, written)
        properties.insert(properties.begin(), property);
    // The order matters beyond the node itself: fdt_setprop also appends new names to the strings
    // block, so another order would give the same properties but different bytes.
    for (const int offset : properties) {
        const char* name = nullptr;
        int length = 0;
        const void* value = fdt_getprop_by_offset(kernel_tree, offset, &name, &length);
        EXPECT_EQ(fdt_setprop(tree.data(), chosen, name, value, length), 0);
    }
    // Packing drops the free room left from the 2 MiB buffer and sets the total size to what is
    // used, so the result can be compared with the kernel's tree byte for byte.
    fdt_pack(tree.data());
    tree.resize(fdt_totalsize(tree.data()));
    return tree;
}

/// Sound trees with 0 to 3 reservations, in order and out of it, small and over 1 MiB, at versions 16 and 17.
std::vector<std::pair<std::string, Blob>> trees_with_reservations()
{
    using fdt::test::Shape;
    const fdt::test::Reservation entries[] = {{0x8000'0000, 0x1000}, {0x9000'0000, 0x2000}, {0xa000'0000, 1}};
    const Blob small = fdt::test::sound_structure().bytes();
    const Blob large = fdt::test::Structure{}
                           .begin_node("")
                           .property(fdt::test::reg_name, std::string(1200 * 1024, 'x'))
                           .end_node()
                           .end()
                           .bytes();
    std::vector<std::pair<std::string, Blob>> trees;
    for (const u32 version : {16U, 17U}) {
        for (size_t count = 0; count <= 3; ++count) {
            const std::vector reservations(entries, entries + count);
            // An entry takes 16 bytes, and an all-zero one ends the map: three reservations make
            // 16 * 4 = 64 bytes, none still makes 16.
            const auto map_size = static_cast<u32>(16 * (count + 1));
            for (const Blob* structure : {&small, &large}) {
                const auto structure_size = static_cast<u32>(structure->size());
                const auto strings_size = static_cast<u32>(fdt::test::sound_strings.size());
                const std::string name = "version " + std::to_string(version) + ", " + std::to_string(count) +
                                         " reservations, " + (structure == &small ? "small" : "large") + ", ";
                const Shape in_order{
                    .version = version, .reservations = reservations, .structure = *structure};
                // Both variants start from in_order and move blocks only, so the three trees of a
                // round have the same content. The 40 is the room kept for the header. With no
                // reservations the strings go to 40 + 16 = 56, and the structure to the next
                // multiple of 4 after them.
                Shape strings_first = in_order;
                strings_first.strings_at = 40 + map_size;
                strings_first.structure_at = align_up<u32>(40 + map_size + strings_size, 4);
                Shape map_last = in_order;
                map_last.structure_at = 40;
                // The map needs 8-byte alignment where the structure needs 4, and it has to clear
                // both the structure and the strings that now come before it.
                map_last.reservations_at = align_up<u32>(40 + structure_size + strings_size, 8);
                trees.emplace_back(name + "in order", fdt::test::lay_out(in_order));
                trees.emplace_back(name + "strings first", fdt::test::lay_out(strings_first));
                trees.emplace_back(name + "map last", fdt::test::lay_out(map_last));
            }
        }
        // Deleting each reservation gives its room to the edits that follow, so a tree that ends this near
        // the buffer's end still takes its chosen properties; with the entries' 48 bytes kept, it would not.
        const auto with_value_of = [&](size_t size) {
            const Blob near = fdt::test::Structure{}
                                  .begin_node("")
                                  .property(fdt::test::reg_name, std::string(size, 'x'))
                                  .end_node()
                                  .end()
                                  .bytes();
            return fdt::test::lay_out(
                {.version = version, .reservations = {entries, entries + 3}, .structure = near});
        };
        constexpr size_t short_of_the_end = 248;
        // with_value_of(0) measures everything but the value, so the rest of the 2 MiB less 248
        // bytes is left for the value. Values are padded to 4 bytes, so the size is rounded down
        // below; rounding up could bring the tree nearer to the end than intended.
        const size_t value_size = 2 * MiB - short_of_the_end - with_value_of(0).size();
        trees.emplace_back("version " + std::to_string(version) + ", 3 reservations, " +
                               std::to_string(short_of_the_end) + " bytes short of 2 MiB",
                           with_value_of(value_size & ~size_t{3}));
    }
    return trees;
}

// Boots the loader on the simulated firmware and then inspects what the kernel was given. The
// helpers that read a result need a boot to have happened since the last start_afresh(), and those
// that add devices or hooks must come after it and before the boot.
class Exit : public LoaderTest {
protected:
    // Dereferences the table without a check, so call it only after a boot that published the
    // memory map.
    static BootMemoryMap& boot_map() { return *find_config_table<BootMemoryMap>(LINUX_EFI_BOOT_MEMMAP_GUID); }

    // Compares the published map and the /chosen properties with the firmware's map as it stands
    // after the exit. A map read too early, or properties not rewritten after a retry, would
    // differ in size or address.
    void expect_chosen_to_describe_the_final_map()
    {
        const BootMemoryMap& map = boot_map();
        // The kernel reads the map after boot services are gone, and ACPI reclaim memory is not
        // handed out as free until the system is done with it.
        EXPECT_EQ(pool_block(&map).type, EfiACPIReclaimMemory);
        EXPECT_EQ(map.map_size, firmware.memory.map().size() * 48);
        // The descriptors begin 0x28 bytes into the table, after its header fields. The start is a
        // 64-bit cell pair and the other three are 32-bit; 0x30 is the same descriptor size of 48
        // used for the map's size above.
        EXPECT_EQ(rig->chosen("linux,uefi-mmap-start"), blob(bytes_of(be64{address_of(&map) + 0x28})));
        EXPECT_EQ(rig->chosen("linux,uefi-mmap-size"), blob(bytes_of(be32(map.map_size))));
        EXPECT_EQ(rig->chosen("linux,uefi-mmap-desc-size"), from_hex("00000030"));
        EXPECT_EQ(rig->chosen("linux,uefi-mmap-desc-ver"), from_hex("00000001"));
    }

    /// Boots with a tree as a "dtb=" file or as the firmware's table; whether the kernel was entered with
    /// nothing said.
    bool boots_quietly_with(const Blob& tree, bool is_file)
    {
        // Each call begins anew, so anything a test added before is gone, and rig->entry and the
        // properties describe this boot alone.
        start_afresh();
        if (is_file)
            firmware.add<Volume>().add_file(u"x", tree);
        else
            firmware.add_table(EFI_DTB_TABLE_GUID, tree);
        const bool entered = boot(is_file ? u"dtb=x" : u"") == entered_kernel;
        EXPECT_EQ(console(), "");
        return entered;
    }

    /// Offers an initrd and notes where the loader puts it, for expect_initrd_taken_back.
    void offer_initrd()
    {
        firmware.add<OfferedInitrd>(secret_initrd);
        // A base kept from an earlier round would let expect_initrd_taken_back pass its first
        // assertion although nothing was published this time.
        initrd_base.reset();
        // The table is still there when the loader's own call takes it away.
        firmware.calls.before("InstallConfigurationTable", [this] {
            if (const auto* initrd = find_config_table<InitrdTable>(LINUX_EFI_INITRD_MEDIA_GUID))
                initrd_base = initrd->base;
        });
    }

    /// After a failed boot, whatever the firmware starts next finds nothing of the initrd.
    void expect_initrd_taken_back() const
    {
        // Needs offer_initrd before the boot. Without a recorded base the checks below would have
        // no region to look at, and could not tell an initrd taken back from one never loaded.
        ASSERT_TRUE(initrd_base) << "the initrd was never published";
        EXPECT_EQ(table(LINUX_EFI_INITRD_MEDIA_GUID), std::nullopt);
        EXPECT_FALSE(firmware.memory.region_at(*initrd_base)->allocated);
        // The pages must have been wiped before they were freed, since the contents are judged as
        // they were at the moment of release.
        EXPECT_FALSE(firmware.memory.freed_memory_held(secret_initrd));
    }

    // Distinctive text, so that finding it in freed memory can only mean the initrd was left
    // there.
    const Blob secret_initrd = blob("credentials and a boot secret, for this kernel only");
    std::optional<u64> initrd_base;

    /// Runtime regions, on a processor that needs SetVirtualAddressMap.
    void add_runtime_regions()
    {
        constexpr u64 runtime = EFI_MEMORY_WB | EFI_MEMORY_RUNTIME;
        // The three runtime regions exercise different alignments: 3 pages at an address aligned
        // to 4 KiB only, 768 pages (3 MiB) on a 2 MiB boundary, and a single page aligned to 64
        // KiB. The first entry is the ordinary memory the loader works in.
        firmware.memory.set_map({{0x4000'0000, 0x4000},
                                 {0x5c00'1000, 3, EfiRuntimeServicesData, runtime},
                                 {0x6000'0000, 768, EfiRuntimeServicesCode, runtime},
                                 {0x7001'0000, 1, EfiRuntimeServicesData, runtime}});
        rig->add_processor(0x0a16'0001);
    }

    // Gives the runtime regions' virtual addresses in map order. Other regions are left out, so
    // the expected lists have three entries although the map has more.
    static std::vector<u64> virtual_addresses(const auto& regions)
    {
        std::vector<u64> addresses;
        for (const EFI_MEMORY_DESCRIPTOR& region : regions) {
            if (region.Attribute & EFI_MEMORY_RUNTIME)
                addresses.push_back(region.VirtualStart);
        }
        return addresses;
    }
};

TEST_F(Exit, MakesAnEmptyTreeWhenThereIsNoUsableOne)
{
    // The trees fail at different stages: at the header, in the blocks, and in the last case only
    // when the tree is opened in the kernel's buffer. All must end with the same empty tree.
    const std::pair<Blob, std::string_view> cases[] = {
        {Blob(64), "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ..."},
        {overlapping_devicetree(), "ERROR: Invalid structure detected on UEFI supplied FDT, ignoring ..."},
        {old_devicetree(), "ERROR: Invalid structure detected on UEFI supplied FDT, ignoring ..."},
        {too_large_devicetree(), "ERROR: Unable to edit UEFI supplied FDT, ignoring ..."},
    };
    for (const auto& [installed, message] : cases) {
        SCOPED_TRACE(message);
        start_afresh();
        firmware.add_table(EFI_DTB_TABLE_GUID, installed);
        // "efi=debug" brings out the progress messages as well as the errors, and the "é" shows
        // that the command line reaches "bootargs" as UTF-8.
        ASSERT_EQ(boot(u"é efi=debug"), entered_kernel);

        // However late the table is found wanting, the console tells the story of an empty tree.
        EXPECT_THAT(console(),
                    HasSubstr(lines({message, "Generating empty DTB", "Exiting boot services..."})));
        EXPECT_THAT(console(), testing::Not(HasSubstr("Using DTB")));
        EXPECT_EQ(rig->property("/", "#address-cells"), from_hex("00000002"));
        EXPECT_EQ(rig->property("/", "#size-cells"), from_hex("00000002"));
        EXPECT_EQ(rig->chosen("bootargs"), c_string("é efi=debug"));
        EXPECT_EQ(rig->chosen("linux,uefi-system-table"),
                  blob(bytes_of(be64{address_of(&firmware.system_table)})));
        expect_chosen_to_describe_the_final_map();
        // Even a refused table stays installed with its bytes unchanged: the loader replaces the
        // tree for the kernel, not for the firmware.
        EXPECT_EQ(table(EFI_DTB_TABLE_GUID), installed);
    }
}

/// What the loader says of a tree that the one check refuses, as a file and as the firmware's table: libfdt's
/// header check judges first, then the file's size, and the blocks last.
std::pair<std::string_view, std::string_view> messages_for(const Blob& tree)
{
    // libfdt's header check reads 36 bytes of a header up to version 16 and 40 from 17 on.
    const u32 version = tree.size() >= 24 ? fdt_version(tree.data()) : 0;
    const size_t header_size = version <= 16 ? 36 : 40;
    // The size is tested first so that fdt_check_header never reads past the end of the tree: a
    // 30-byte tree is refused here without being handed to libfdt.
    if (tree.size() < std::max<size_t>(header_size, 24) || fdt_check_header(tree.data()) != 0)
        return {"ERROR: Device Tree header not valid!",
                "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ..."};
    // Only a file comes with a length to compare with the total size. A configuration table has
    // none, so the second message is left empty and the caller skips the table boot.
    if (tree.size() < fdt_totalsize(tree.data()))
        return {"ERROR: Truncated device tree! foo!", ""};
    return {"ERROR: Device Tree structure not valid!",
            "ERROR: Invalid structure detected on UEFI supplied FDT, ignoring ..."};
}

// The same flawed tree has two outcomes: as a file it ends the boot, as the firmware's table it is
// replaced by an empty tree and the kernel still starts. Sound trees must pass both ways without a
// word.
TEST_F(Exit, HandsTheKernelOnlyWhatTheOneCheckPasses)
{
    for (const auto& [what, flaw, tree, is_stricter] : fdt::test::flawed_trees()) {
        SCOPED_TRACE(what);
        const auto [file_message, table_message] = messages_for(tree);
        start_afresh();
        firmware.add<Volume>().add_file(u"x", tree);
        EXPECT_EQ(boot(u"dtb=x"), returned(EFI_LOAD_ERROR));
        EXPECT_EQ(console(), lines({file_message, not_constructed, gave_up}));

        if (table_message.empty())
            continue;
        start_afresh();
        firmware.add_table(EFI_DTB_TABLE_GUID, tree);
        ASSERT_EQ(boot(), entered_kernel);
        EXPECT_EQ(console(), lines({table_message}));
        // No "compatible" shows that nothing of the flawed tree came through, and the
        // "#size-cells" of 2 comes from the empty tree made in its place.
        EXPECT_EQ(rig->property("/", "compatible"), std::nullopt);
        EXPECT_EQ(rig->property("/", "#size-cells"), from_hex("00000002"));
    }
    for (const auto& [what, tree, compatible] : fdt::test::sound_trees()) {
        SCOPED_TRACE(what);
        int length = 0;
        const auto* value = static_cast<const u8*>(fdt_getprop(tree.data(), 0, "compatible", &length));
        // A sound tree may lack "compatible". fdt_getprop then returns null and a negative length,
        // so the length is used only with a value, and the kernel's tree is expected to lack the
        // property too.
        const auto source_compatible = value ? std::optional{Blob(value, value + length)} : std::nullopt;
        for (const bool is_file : {true, false}) {
            ASSERT_TRUE(boots_quietly_with(tree, is_file));
            EXPECT_EQ(rig->property("/", "compatible"), source_compatible);
        }
    }
}

TEST_F(Exit, ReadsAVersion16HeaderAsFarAsItReaches)
{
    // A version-16 header without blocks behind it: libfdt's header check passes its 36 bytes, the one
    // check finds no reservation map.
    Blob header(36);
    // The total size and all three block offsets are 36, so the blocks would begin exactly where
    // the tree ends, and not even the 16-byte entry that closes an empty reservation map has room.
    for (const auto& [offset, value] :
         {std::pair{0, 0xd00dfeedU}, {4, 36U}, {8, 36U}, {12, 36U}, {16, 36U}, {20, 16U}, {24, 16U}})
        write_at(header, offset, be32{value});
    ASSERT_EQ(fdt_check_header(header.data()), 0);
    firmware.add<Volume>().add_file(u"x", header);
    EXPECT_EQ(boot(u"dtb=x"), returned(EFI_LOAD_ERROR));
    EXPECT_EQ(console(), lines({"ERROR: Device Tree structure not valid!", not_constructed, gave_up}));
}

TEST_F(Exit, HandsOnTheTreeThatDeletingEachReservationWouldGive)
{
    for (const auto& [what, source] : trees_with_reservations()) {
        SCOPED_TRACE(what);
        // Makes sure that a difference found below comes from the loader and not from an unsound
        // source.
        ASSERT_EQ(fdt_check_full(source.data(), source.size()), 0);
        for (const bool is_file : {true, false}) {
            ASSERT_TRUE(boots_quietly_with(source, is_file));

            const void* tree = pointer_to(rig->entry->devicetree);
            EXPECT_EQ(fdt_check_full(tree, fdt_totalsize(tree)), 0);
            EXPECT_EQ(fdt_num_mem_rsv(tree), 0);
            const Blob handed_on(static_cast<const u8*>(tree),
                                 static_cast<const u8*>(tree) + fdt_totalsize(tree));
            // Compares every byte, and so also the header fields, the order of the blocks and the
            // order of the strings. The expected tree takes its /chosen values from the tree being
            // judged, so this says nothing about those values; other tests check them.
            EXPECT_TRUE(handed_on == opened_one_reservation_at_a_time(source, tree));
        }
    }
}

TEST_F(Exit, EditsAPackedCopyOfTheFirmwaresTree)
{
    const Blob source = source_devicetree("firmware");
    firmware.add_table(EFI_DTB_TABLE_GUID, source);
    ASSERT_EQ(boot(), entered_kernel);

    const void* tree = pointer_to(rig->entry->devicetree);
    EXPECT_EQ(fdt_num_mem_rsv(tree), 0);
    // The tree is edited in a far larger buffer, so a total size this small shows that it was
    // packed afterwards.
    EXPECT_LT(fdt_totalsize(tree), 512);
    EXPECT_EQ(rig->property("/", "model"), c_string("firmware"));
    // "stdout-path" was in the source's /chosen and survives the loader's additions. "bootargs" is
    // missing because this boot has an empty command line.
    EXPECT_EQ(rig->chosen("stdout-path"), c_string("serial0"));
    EXPECT_EQ(rig->chosen("bootargs"), std::nullopt);
    // The firmware's own tree must be as it was, reservations included, since the edits belong in
    // the copy.
    EXPECT_EQ(table(EFI_DTB_TABLE_GUID), source);
}

TEST_F(Exit, LeavesTheSourcesChosenPropertiesWhereItWritesNone)
{
    const Blob earlier_seed = pattern(8, 7);
    Blob source = source_devicetree("firmware");
    const int chosen = fdt_path_offset(source.data(), "/chosen");
    // New properties go in behind the start of the node, so the offset of /chosen stays right for
    // the second call.
    fdt_setprop_string(source.data(), chosen, "bootargs", "from the firmware");
    fdt_setprop(source.data(), chosen, "kaslr-seed", earlier_seed.data(),
                static_cast<int>(earlier_seed.size()));

    // An empty line writes no "bootargs"; nokaslr, or no generator, writes no "kaslr-seed".
    const struct {
        std::u16string_view load_options;
        bool has_generator;
        Blob bootargs;
    } cases[] = {
        {u"", false, c_string("from the firmware")},
        {u"nokaslr", true, c_string("nokaslr")},
    };
    for (const auto& expected : cases) {
        start_afresh();
        firmware.add_table(EFI_DTB_TABLE_GUID, source);
        if (expected.has_generator)
            firmware.add<Rng>();
        ASSERT_EQ(boot(expected.load_options), entered_kernel);
        EXPECT_EQ(rig->chosen("bootargs"), expected.bootargs);
        EXPECT_EQ(rig->chosen("kaslr-seed"), earlier_seed);
    }
}

TEST_F(Exit, TakesATreeFromAFileOnlyWhenSecureBootIsKnownToBeOff)
{
    // Only a single byte of 0 means off. With {0, 0} the size is wrong, the state counts as
    // unknown, and the file is refused just as when Secure Boot is on.
    const std::pair<Blob, std::string_view> cases[] = {
        {{0}, "file"}, {{1}, "firmware"}, {{0, 0}, "firmware"}};
    for (const auto& [secure_boot, model] : cases) {
        start_afresh();
        // A tree file and a firmware table are both present, so the "model" property tells which
        // of them the loader took.
        rig->add_everything();
        firmware.variables.set(EFI_GLOBAL_VARIABLE, u"SecureBoot", secure_boot);
        ASSERT_EQ(boot(u"efi=debug dtb=board.dtb"), entered_kernel);
        EXPECT_EQ(rig->property("/", "model"), c_string(model));
        EXPECT_THAT(console(),
                    HasSubstr(lines({model == "file" ? "Using DTB from command line"
                                                     : "ERROR: Ignoring DTB from command line."})));
    }
}

// A tree asked for with "dtb=" is never replaced by an empty one, unlike a bad table from the
// firmware: the boot ends with EFI_LOAD_ERROR, and an initrd already loaded is taken back.
TEST_F(Exit, ABadTreeFileEndsTheBoot)
{
    const Blob good = source_devicetree("file");

    const std::pair<std::optional<Blob>, std::string> cases[] = {
        {std::nullopt, lines({"ERROR: Failed to open file: x", "ERROR: Failed to load device tree!"})},
        {blob("text"), lines({"ERROR: Device Tree header not valid!", not_constructed})},
        {Blob(good.begin(), good.end() - 1), lines({"ERROR: Truncated device tree! foo!", not_constructed})},
        // The header is judged before the size.
        {truncated_newer_devicetree(), lines({"ERROR: Device Tree header not valid!", not_constructed})},
        {too_large_devicetree(), lines({not_constructed})},
        {overlapping_devicetree(), lines({"ERROR: Device Tree structure not valid!", not_constructed})},
        {old_devicetree(), lines({"ERROR: Device Tree structure not valid!", not_constructed})},
    };
    for (const bool initrd_on_offer : {false, true}) {
        for (const auto& [file, messages] : cases) {
            SCOPED_TRACE(messages);
            start_afresh();
            // The volume is there even when the file is not, so the first case fails at opening
            // the file. It also ends before any tree is constructed, which is why its messages
            // lack that line.
            Volume& volume = firmware.add<Volume>();
            if (file)
                volume.add_file(u"x", *file);
            if (initrd_on_offer)
                offer_initrd();
            EXPECT_EQ(boot(u"dtb=x"), returned(EFI_LOAD_ERROR));
            EXPECT_EQ(console(), messages + lines({gave_up}));
            if (initrd_on_offer)
                expect_initrd_taken_back();
        }
    }
}

TEST_F(Exit, AnInitrdWhoseTableCannotBeWithdrawnStaysAllocatedAndWiped)
{
    for (const bool stale_key : {false, true}) {
        SCOPED_TRACE(stale_key ? "a second stale key" : "a bad tree file");
        start_afresh();
        offer_initrd();
        // Raising the key ahead of every exit call makes each key the loader holds stale, so the
        // retry fails too.
        if (stale_key)
            firmware.calls.before("ExitBootServices", [this] { ++firmware.memory.map_key; });
        else
            firmware.add<Volume>().add_file(u"x", blob("text"));
        // Once the loader has given up, its first table call is the initrd's withdrawal.
        bool withdrawal_fails = false;
        // The hook runs before the call is carried out, so the failure armed here hits that very
        // call. The flag limits it to one; without it, each later table call would be failed as
        // well. offer_initrd's hook on the same call must still run, because the base it records
        // is compared below.
        firmware.calls.before("InstallConfigurationTable", [&] {
            if (!withdrawal_fails && console().contains(gave_up)) {
                withdrawal_fails = true;
                firmware.calls.fail("InstallConfigurationTable", EFI_DEVICE_ERROR, 1);
            }
        });
        EXPECT_EQ(boot(stale_key ? u"" : u"dtb=x"), returned(EFI_LOAD_ERROR));

        const auto* initrd = find_config_table<InitrdTable>(LINUX_EFI_INITRD_MEDIA_GUID);
        // The table could not be removed and still points at the pages. Freeing them would leave
        // it leading to memory that someone else may get, so they have to stay allocated, with
        // only their contents cleared.
        ASSERT_NE(initrd, nullptr);
        EXPECT_EQ(initrd->base, initrd_base);
        EXPECT_EQ(initrd->size, secret_initrd.size());
        const Region pages = *firmware.memory.region_at(initrd->base);
        ASSERT_TRUE(pages.allocated);
        const u8* contents = pointer_to<u8>(initrd->base);
        // A Blob made from a size alone is all zeros, so this demands that the initrd is wiped
        // over its full length.
        EXPECT_EQ(Blob(contents, contents + initrd->size), Blob(initrd->size));
        EXPECT_FALSE(firmware.memory.freed_memory_held(secret_initrd));

        // The table still leads the next owner to them, so they are not leaked: they are that owner's.
        EXPECT_EQ(firmware.memory.free_pages(pages.start, pages.pages), EFI_SUCCESS);
    }
}

TEST_F(Exit, RetriesAStaleKeyWithTheMapReadAgain)
{
    firmware.calls.before("ExitBootServices", [this] {
        // Taking a page just before the first exit call changes the memory map after the loader
        // has read it, so its key is stale. The count already includes the call in progress, hence
        // 1; the second attempt is left alone and succeeds.
        EFI_PHYSICAL_ADDRESS address = 0x4800'0000;
        if (firmware.calls.count("ExitBootServices") == 1)
            firmware.memory.allocate_pages(AllocateAddress, EfiBootServicesData, 1, &address);
    });
    ASSERT_EQ(boot(), entered_kernel);
    EXPECT_EQ(firmware.calls.count("ExitBootServices"), 2);
    // The page taken in between belongs to the final map, so the sizes match only if the loader
    // read the map again and rewrote the /chosen properties.
    expect_chosen_to_describe_the_final_map();
}

TEST_F(Exit, GivesUpOnASecondStaleKey)
{
    for (const bool initrd_on_offer : {false, true}) {
        start_afresh();
        if (initrd_on_offer)
            offer_initrd();
        firmware.calls.before("ExitBootServices", [this] { ++firmware.memory.map_key; });
        EXPECT_EQ(boot(), returned(EFI_LOAD_ERROR));
        // Two calls and no third: one retry is all the loader allows itself.
        EXPECT_EQ(firmware.calls.count("ExitBootServices"), 2);
        EXPECT_EQ(console(), lines({"ERROR: Exit boot services failed.", gave_up}));
        if (initrd_on_offer)
            expect_initrd_taken_back();
    }
}

TEST_F(Exit, ReportsMemoryThatCannotBeHad)
{
    // The numbers passed to fail count calls, so the expected messages depend on how many
    // allocations the loader makes and in what order. A change there can move the shortage to
    // another step.
    firmware.calls.fail("AllocatePages", EFI_OUT_OF_RESOURCES, 3);
    EXPECT_EQ(boot(), returned(EFI_LOAD_ERROR));
    EXPECT_EQ(console(), lines({"ERROR: Unable to allocate memory for new device tree.", gave_up}));

    start_afresh();
    add_runtime_regions();
    firmware.calls.fail("AllocatePool", EFI_OUT_OF_RESOURCES, 6);
    // Here the firmware's own status comes back, whereas the failed tree allocation above is
    // returned as EFI_LOAD_ERROR.
    EXPECT_EQ(boot(u"quiet"), returned(EFI_OUT_OF_RESOURCES));
    EXPECT_EQ(console(), lines({"ERROR: Unable to retrieve UEFI memory map.", gave_up}));
}

TEST_F(Exit, GivesRuntimeRegionsVirtualAddresses)
{
    add_runtime_regions();
    ASSERT_EQ(boot(), entered_kernel);
    // The first region keeps its offset of 0x1000 within a 64 KiB block. The second, 3 MiB and
    // aligned to 2 MiB, moves up to the next 2 MiB boundary, 0x2020'0000. It ends at 0x2020'0000 +
    // 0x30'0000 = 0x2050'0000, where the third begins.
    const auto expected = ElementsAre(0x2000'1000, 0x2020'0000, 0x2050'0000);
    EXPECT_THAT(virtual_addresses(MemoryRegions{boot_map()}), expected);
    EXPECT_THAT(virtual_addresses(firmware.virtual_map.value()), expected);
    // The firmware is given the runtime regions alone, while the kernel's map keeps all regions.
    EXPECT_EQ(firmware.virtual_map->size(), 3);
}

// By the time the mapping is refused, boot services are over and there is no way back, so the
// kernel is entered regardless. The all-ones addresses tell it that the regions have no usable
// mapping.
TEST_F(Exit, MarksRuntimeRegionsWhenTheMappingIsRefused)
{
    add_runtime_regions();
    firmware.calls.fail("SetVirtualAddressMap");
    ASSERT_EQ(boot(), entered_kernel);
    EXPECT_THAT(virtual_addresses(MemoryRegions{boot_map()}),
                ElementsAre(UINT64_MAX, UINT64_MAX, UINT64_MAX));
}

TEST_F(Exit, MapsOneToOneWhenTheOptionOrTheFirmwareForbidsMapping)
{
    // The two tables differ in one bit, 0x80 of the last little-endian word: 0x3fff against
    // 0x3f7f. The first case is therefore decided by the option alone, the second by the cleared
    // bit alone, on a processor that would otherwise get the mapping.
    const std::pair<std::u16string_view, const char*> cases[] = {{u"efi=novamap", "0100 0800 ff3f0000"},
                                                                 {u"", "0100 0800 7f3f0000"}};
    for (const auto& [load_options, properties] : cases) {
        start_afresh();
        add_runtime_regions();
        firmware.add_table(EFI_RT_PROPERTIES_TABLE_GUID, from_hex(properties));
        ASSERT_EQ(boot(load_options), entered_kernel);
        // SetVirtualAddressMap was not called at all, and each runtime region's virtual address
        // equals its physical one.
        EXPECT_FALSE(firmware.virtual_map);
        EXPECT_THAT(virtual_addresses(MemoryRegions{boot_map()}),
                    ElementsAre(0x5c00'1000, 0x6000'0000, 0x7001'0000));
    }
}

} // namespace
} // namespace vestrel::zimg::test
