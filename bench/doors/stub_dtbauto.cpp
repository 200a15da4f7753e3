// The choice among an image's ".dtbauto" devicetrees by the machine's hardware IDs.
#include <libfdt.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "efi/include/devicetree.h"
#include "src/boot/sections.h"

namespace vestrel::bench {
namespace {

using fake::Blob;

/// A tree of a root compatible with `compatible`, and `nodes` children of one property each.
Blob tree_of(size_t nodes, const char* compatible = "other")
{
    Blob tree(128 * nodes + 1024);
    void* fdt = tree.data();
    fdt_create(fdt, static_cast<int>(tree.size()));
    fdt_finish_reservemap(fdt);
    fdt_begin_node(fdt, "");
    fdt_property_string(fdt, "compatible", compatible);
    for (size_t node = 0; node < nodes; ++node) {
        fdt_begin_node(fdt, ("n" + std::to_string(node)).c_str());
        fdt_property_u32(fdt, "reg", static_cast<uint32_t>(node));
        fdt_end_node(fdt);
    }
    fdt_end_node(fdt);
    fdt_finish(fdt);
    tree.resize(fdt_totalsize(fdt));
    return tree;
}

/// `headers` ".dtbauto" sections over `blobs`, where `blob_of(index)` says which, and the ".hwids" that
/// names the compatible "a" for the machine, which none of them is.
std::function<void()> choose_devicetree_in(size_t headers, const std::vector<Blob>& blobs, auto blob_of,
                                           const Blob& firmware_tree = {})
{
    struct Image {
        std::vector<stub::PeSectionHeader> table;
        Blob memory;
    };
    auto image = std::make_shared<Image>();
    std::vector<stub::PeSectionHeader> places;
    const auto place = [&](const Blob& blob) {
        stub::PeSectionHeader section{};
        section.VirtualAddress = static_cast<u32>(image->memory.size());
        section.VirtualSize = static_cast<u32>(blob.size());
        image->memory.insert(image->memory.end(), blob.begin(), blob.end());
        image->memory.resize((image->memory.size() + 7) & ~size_t{7});
        places.push_back(section);
    };
    for (const Blob& blob : blobs)
        place(blob);
    place(test::hwids_for("a", "fw"));

    const auto named = [](stub::PeSectionHeader section, const char* name) {
        std::memcpy(section.Name, name, std::min(std::strlen(name), sizeof section.Name));
        return section;
    };
    for (size_t index = 0; index < headers; ++index)
        image->table.push_back(named(places[blob_of(index)], ".dtbauto"));
    image->table.push_back(named(places.back(), ".hwids"));

    auto firmware = stub_machine();
    if (!firmware_tree.empty())
        firmware->add_table(efi::EFI_DTB_TABLE_GUID, firmware_tree);
    return [firmware, image] {
        stub::UnifiedSections sections{.memory = image->memory};
        stub::pe_locate_sections({.table = image->table, .memory = image->memory}, sections);
    };
}

const bool dtbauto_shared = add_door({
    .name = ".dtbauto",
    .shape = "every header names one tree of many nodes",
    .unit = "headers",
    .small = 512,
    .large = 2048,
    .prepare = [](size_t n) { return choose_devicetree_in(n, {tree_of(16 * n)}, [](size_t) { return 0; }); },
});

const bool dtbauto_own = add_door({
    .name = ".dtbauto (harmless)",
    .shape = "every header names a small tree of its own",
    .unit = "headers",
    .small = 512,
    .large = 2048,
    .prepare =
        [](size_t n) {
            return choose_devicetree_in(n, std::vector<Blob>(n, tree_of(16)),
                                        [](size_t index) { return index; });
        },
});

/// The firmware's own tree decides here, and its compatible is the same for every header.
const bool dtbauto_firmware = add_door({
    .name = ".dtbauto, firmware tree",
    .shape = "a firmware tree of many nodes, small trees",
    .unit = "headers",
    .small = 512,
    .large = 2048,
    .prepare =
        [](size_t n) {
            return choose_devicetree_in(
                n, std::vector<Blob>(n, tree_of(16)), [](size_t index) { return index; },
                tree_of(16 * n, "this machine"));
        },
});

} // namespace
} // namespace vestrel::bench
