// Chooses the source of the kernel's devicetree, and edits a copy of it with libfdt.
#include "efi/zimg-loader/devicetree.h"

#include <libfdt.h>

#include "efi/fdt/tree.h"
#include "efi/include/devicetree.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/files.h"
#include "efi/zimg-loader/firmware_checks.h"
#include "efi/zimg-loader/options.h"
#include "efi/zimg-loader/random.h"

namespace vestrel::zimg {
namespace {

/// The most that the AArch64 boot protocol allows.
constexpr int max_fdt_size = 2 * MiB;
constexpr int root_node = 0;

constexpr char map_start_property[] = "linux,uefi-mmap-start";
constexpr char map_size_property[] = "linux,uefi-mmap-size";
constexpr char descriptor_size_property[] = "linux,uefi-mmap-desc-size";
constexpr char descriptor_version_property[] = "linux,uefi-mmap-desc-ver";

/// libfdt answers with an offset, or with a negative error.
Result<int> checked(int answer)
{
    if (answer < 0)
        return EFI_LOAD_ERROR;
    return answer;
}

struct Node {
    void* tree;
    int offset;

    Result<> set(const char* name, Bytes value) const
    {
        return checked(fdt_setprop(tree, offset, name, value.data(), static_cast<int>(value.size()))).error();
    }

    Result<> overwrite(const char* name, Bytes value) const
    {
        return checked(fdt_setprop_inplace(tree, offset, name, value.data(), static_cast<int>(value.size())))
            .error();
    }
};

/// Empty when none is named, or when Secure Boot might be on: nothing vouches for such a file.
Result<PageRange> load_named_fdt(const EFI_LOADED_IMAGE_PROTOCOL& image, std::string_view cmdline)
{
    if (get_secure_boot_state() != SecureBootState::disabled) {
        if (cmdline.contains("dtb="))
            stub_printk(LEVEL_ERROR "ERROR: Ignoring DTB from command line.\n");
        return PageRange{};
    }
    auto files = load_files_from_cmdline_option(image, u"dtb=", {});
    if (files.error() == EFI_NOT_READY)
        return PageRange{};
    return or_report(std::move(files), LEVEL_ERROR "ERROR: Failed to load device tree!\n");
}

/// Says which tree the kernel gets, once the firmware's has been judged.
void announce_source(Bytes named, Bytes installed)
{
    if (!named.empty())
        stub_printk(LEVEL_INFO "Using DTB from command line\n");
    else
        stub_printk(installed.empty() ? LEVEL_INFO "Generating empty DTB\n"
                                      : LEVEL_INFO "Using DTB from configuration table\n");
    stub_printk(LEVEL_INFO "Exiting boot services...\n");
}

/// libfdt's own header check comes first, as it is what tells a header from the blocks behind it; the one
/// check then judges the blocks.
bool header_is_valid(Bytes source)
{
    // libfdt's header check reads the strings' size, which older headers lack, and the structure's size from
    // version 17 on: a file is checked only where it holds what the check reads.
    constexpr size_t version_end = offsetof(fdt_header, last_comp_version);
    if (source.size() < version_end)
        return false;
    const size_t header_size =
        fdt_version(source.data()) <= 16 ? offsetof(fdt_header, size_dt_struct) : sizeof(fdt_header);
    return source.size() >= header_size && fdt_check_header(source.data()) == 0;
}

/// The kernel takes all that is reserved from the UEFI memory map, so the new tree keeps none. The opened
/// tree's blocks lie in order, so pointing its header at the map's end entry drops every entry at once, where
/// deleting them one by one would move the rest of the tree once for each; packing closes the gap.
void drop_reservations(void* tree)
{
    const auto entries = static_cast<u32>(fdt_num_mem_rsv(tree));
    fdt_set_off_mem_rsvmap(tree, fdt_off_mem_rsvmap(tree) + entries * u32{sizeof(fdt_reserve_entry)});
    // The entries' bytes go to the edits that follow, as deleting each would have given them.
    fdt_pack(tree);
    fdt_set_totalsize(tree, max_fdt_size);
}

/// libfdt's editing routines trust the blocks that the header names, so a tree from outside passes the one
/// check before it is opened.
Result<> open_source(void* tree, Bytes source)
{
    if (!header_is_valid(source))
        return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Device Tree header not valid!\n");
    if (source.size() < fdt_totalsize(source.data()))
        return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Truncated device tree! foo!\n");
    const auto whole = fdt::check_tree(source);
    if (!whole)
        return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Device Tree structure not valid!\n");
    if (whole->whole.size() > max_fdt_size)
        return EFI_LOAD_ERROR;
    TRY(checked(fdt_open_into(whole->whole.data(), tree, max_fdt_size)));
    drop_reservations(tree);
    return {};
}

Result<> create_empty_tree(void* tree)
{
    TRY(checked(fdt_create_empty_tree(tree, max_fdt_size)));
    const Node root{tree, fdt_path_offset(tree, "/")};
    std::ignore = root.set("#address-cells", bytes_of(be32{2}));
    std::ignore = root.set("#size-cells", bytes_of(be32{2}));
    return {};
}

Result<> fill_chosen(void* tree, std::string_view cmdline)
{
    int offset = fdt_subnode_offset(tree, root_node, "chosen");
    if (offset < 0)
        offset = TRY(checked(fdt_add_subnode(tree, root_node, "chosen")));
    const Node chosen{tree, offset};

    // The view is of a C string, whose NUL belongs in the property.
    if (!cmdline.empty())
        TRY(chosen.set("bootargs", bytes_in(std::span{cmdline.data(), cmdline.size() + 1})));
    TRY(chosen.set("linux,uefi-system-table", bytes_of(be64{address_of(firmware.system_table)})));
    TRY(chosen.set(map_start_property, bytes_of(be64{UINT64_MAX})));
    for (const char* name : {map_size_property, descriptor_size_property, descriptor_version_property})
        TRY(chosen.set(name, bytes_of(be32{UINT32_MAX})));

    u64 seed = 0;
    if (!options.nokaslr && efi_get_random_bytes(mutable_bytes_of(seed)))
        TRY(chosen.set("kaslr-seed", bytes_of(seed)));
    return {};
}

Result<> construct_tree(void* tree, Bytes source, std::string_view cmdline)
{
    TRY(source.empty() ? create_empty_tree(tree) : open_source(tree, source));
    TRY(fill_chosen(tree, cmdline));
    fdt_pack(tree);
    return {};
}

} // namespace

Bytes fdt_bytes(const void* tree)
{
    return {static_cast<const u8*>(tree), fdt_totalsize(tree)};
}

Bytes get_firmware_fdt()
{
    const void* table = find_config_table(EFI_DTB_TABLE_GUID);
    if (!table)
        return {};
    // The table carries no size: the header's word is all there is to go on.
    const auto claimed = fdt::claimed_bytes(table);
    if (!claimed || !header_is_valid(*claimed)) {
        stub_printk(LEVEL_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return {};
    }
    const auto whole = fdt::check_tree(*claimed);
    if (!whole) {
        stub_printk(LEVEL_ERROR "ERROR: Invalid structure detected on UEFI supplied FDT, ignoring ...\n");
        return {};
    }
    return whole->whole;
}

Result<PageRange> build_kernel_fdt(const EFI_LOADED_IMAGE_PROTOCOL& image, std::string_view cmdline)
{
    const PageRange named = TRY(load_named_fdt(image, cmdline));
    auto tree = allocate_pages_below(max_fdt_size, no_address_limit);
    Bytes installed;
    std::optional<Result<>> built;
    if (named.bytes().empty()) {
        installed = get_firmware_fdt();
        // The firmware's tree is only ever a suggestion: one that libfdt cannot open or edit is ignored as a
        // broken one is, before the console says which tree the kernel gets, and the boot goes on.
        if (tree && !installed.empty()) {
            built = construct_tree(tree->bytes().data(), installed, cmdline);
            if (!*built) {
                stub_printk(LEVEL_ERROR "ERROR: Unable to edit UEFI supplied FDT, ignoring ...\n");
                installed = {};
                built.reset();
            }
        }
    }
    announce_source(named.bytes(), installed);

    if (!tree)
        return fail(tree.error(), LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
    if (!built)
        built = construct_tree(tree->bytes().data(), named.bytes(), cmdline);
    TRY(or_report(std::move(*built), LEVEL_ERROR "ERROR: Unable to construct new device tree.\n"));
    return std::move(*tree);
}

Result<> describe_memory_map(void* tree, const BootMemoryMap& map)
{
    const Node chosen{tree, TRY(checked(fdt_path_offset(tree, "/chosen")))};
    TRY(chosen.overwrite(map_start_property, bytes_of(be64{address_of(map.descriptors)})));
    TRY(chosen.overwrite(map_size_property, bytes_of(be32{low_32_bits(map.map_size)})));
    TRY(chosen.overwrite(descriptor_size_property, bytes_of(be32{low_32_bits(map.desc_size)})));
    return chosen.overwrite(descriptor_version_property, bytes_of(be32{map.desc_ver}));
}

} // namespace vestrel::zimg
