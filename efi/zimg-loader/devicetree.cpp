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

Bytes choose_source(Bytes named)
{
    if (!named.empty()) {
        stub_printk(LEVEL_INFO "Using DTB from command line\n");
        return named;
    }
    const Bytes installed = get_firmware_fdt();
    stub_printk(installed.empty() ? LEVEL_INFO "Generating empty DTB\n"
                                  : LEVEL_INFO "Using DTB from configuration table\n");
    return installed;
}

enum class Refusal { header, truncated, structure };

/// The loader's messages tell a header that no reader would take from a size and from the blocks behind it.
Refusal refusal_of(fdt::Flaw flaw)
{
    switch (flaw) {
    case fdt::Flaw::no_header:
    case fdt::Flaw::too_new:
    case fdt::Flaw::versions_contradict:
        return Refusal::header;
    case fdt::Flaw::truncated:
        return Refusal::truncated;
    default:
        return Refusal::structure;
    }
}

/// libfdt's editing routines trust the blocks that the header names, so a tree from outside passes the one
/// check before it is opened.
Result<> copy_tree(void* tree, Bytes source)
{
    const auto whole = fdt::check_tree(source);
    if (!whole) {
        switch (refusal_of(whole.error())) {
        case Refusal::header:
            return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Device Tree header not valid!\n");
        case Refusal::truncated:
            return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Truncated device tree! foo!\n");
        case Refusal::structure:
            return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: Device Tree structure not valid!\n");
        }
    }
    if (whole->whole.size() > max_fdt_size)
        return EFI_LOAD_ERROR;

    // The kernel takes all that is reserved from the UEFI memory map, so the copy keeps none. Pointing its
    // header at the map's end entry drops them all at once, where libfdt's deletions would move the rest of
    // the tree once for each; the entries left behind are a gap that packing closes.
    __builtin_memcpy(tree, whole->whole.data(), whole->whole.size());
    const auto end_entry = static_cast<u32>(whole->reservations.data() - whole->whole.data() +
                                            whole->reservations.size() - sizeof(fdt_reserve_entry));
    fdt_set_off_mem_rsvmap(tree, end_entry);
    return checked(fdt_open_into(tree, tree, max_fdt_size)).error();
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
    TRY(source.empty() ? create_empty_tree(tree) : copy_tree(tree, source));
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
    const auto whole = claimed ? fdt::check_tree(*claimed) : std::unexpected{fdt::Flaw::no_header};
    if (!whole && refusal_of(whole.error()) == Refusal::header) {
        stub_printk(LEVEL_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return {};
    }
    if (!whole) {
        stub_printk(LEVEL_ERROR "ERROR: Invalid structure detected on UEFI supplied FDT, ignoring ...\n");
        return {};
    }
    return whole->whole;
}

Result<PageRange> build_kernel_fdt(const EFI_LOADED_IMAGE_PROTOCOL& image, std::string_view cmdline)
{
    const PageRange named = TRY(load_named_fdt(image, cmdline));
    const Bytes source = choose_source(named.bytes());
    stub_printk(LEVEL_INFO "Exiting boot services...\n");

    auto tree = TRY(or_report(allocate_pages_below(max_fdt_size, no_address_limit),
                              LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n"));
    auto built = construct_tree(tree.bytes().data(), source, cmdline);
    // The firmware's tree is only ever a suggestion: one that libfdt cannot open or edit is ignored as a
    // broken one is, and the boot goes on.
    if (!built && named.bytes().empty() && !source.empty()) {
        stub_printk(LEVEL_ERROR "ERROR: Unable to edit UEFI supplied FDT, ignoring ...\n");
        built = construct_tree(tree.bytes().data(), {}, cmdline);
    }
    TRY(or_report(std::move(built), LEVEL_ERROR "ERROR: Unable to construct new device tree.\n"));
    return tree;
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
