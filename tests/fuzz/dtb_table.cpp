// Any bytes as the devicetree that the firmware installs as a configuration table. Whatever the table holds,
// the boot goes on and the kernel gets a sound tree: the firmware's own, with its root's properties as they
// were, where the one check passes it, and otherwise an empty one.
#include <libfdt.h>

#include <algorithm>
#include <set>
#include <string>

#include "efi/fdt/tree.h"
#include "efi/include/devicetree.h"
#include "tests/efi/zimg-loader/rig.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/fuzz/trees.h"

namespace vestrel::fuzz {
namespace {

using namespace fake;

constexpr char16_t load_options[] = u"quiet";

/// A table carries no size, and the firmware's memory here ends with the input: a table is at least a
/// header, and one that claims more than there is claims what there is.
Blob as_table(Bytes input)
{
    Blob table = blob(input);
    if (table.size() < sizeof(fdt_header))
        table.resize(sizeof(fdt_header));
    if (fdt_totalsize(table.data()) > table.size())
        write_at(table, offsetof(fdt_header, totalsize), be32{static_cast<u32>(table.size())});
    return table;
}

void check_root_kept(const void* kernel_tree, const Blob& table)
{
    std::set<std::string> seen;
    int property = 0;
    fdt_for_each_property_offset(property, table.data(), 0)
    {
        const char* name = nullptr;
        int length = 0;
        const auto* value =
            static_cast<const u8*>(fdt_getprop_by_offset(table.data(), property, &name, &length));
        // The first of two that share a name is the one every reader finds.
        if (!value || !seen.insert(name).second)
            continue;
        int kernel_length = 0;
        const auto* kept = static_cast<const u8*>(fdt_getprop(kernel_tree, 0, name, &kernel_length));
        require(kept && std::ranges::equal(Bytes(kept, kernel_length), Bytes(value, length)),
                "the kernel's root keeps the firmware's property " + std::string{name});
    }
}

} // namespace

std::vector<Blob> seeds()
{
    return {zimg::test::source_devicetree("board")};
}

void try_input(Bytes input)
{
    const Blob table = as_table(input);
    Firmware firmware;
    zimg::test::Rig rig{firmware};
    firmware.add_table(EFI_DTB_TABLE_GUID, table);
    firmware.image.set_load_options(load_options);

    require(rig.boot() == entered_kernel, "a firmware tree never ends the boot");
    const void* tree = pointer_to(rig.entry->devicetree);
    require(fdt_check_full(tree, fdt_totalsize(tree)) == 0, "the kernel's tree is sound");
    require(rig.chosen("bootargs") == blob(std::string_view{"quiet", sizeof("quiet")}),
            "the kernel's tree holds the command line");
    require(!firmware.console.text().contains("Unable to edit UEFI supplied FDT"),
            "libfdt edits every tree that the check passes");

    if (fdt::check_tree(table))
        check_root_kept(tree, table);
    else
        require(rig.property("/", "#address-cells") == blob(bytes_of(be32{2})),
                "the kernel's tree is a new one");
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
