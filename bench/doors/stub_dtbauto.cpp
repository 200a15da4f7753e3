// The choice among an image's ".dtbauto" devicetrees by the machine's hardware IDs.
#include <libfdt.h>

#include <string>
#include <vector>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "efi/include/devicetree.h"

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

/// A tree whose root holds `properties` properties of one name `name_length` long: its strings hold that
/// name once.
Blob tree_of_properties(size_t properties, size_t name_length)
{
    const std::string name(name_length, 'p');
    Blob tree(16 * properties + 2 * name_length + 1024);
    void* fdt = tree.data();
    fdt_create(fdt, static_cast<int>(tree.size()));
    fdt_finish_reservemap(fdt);
    fdt_begin_node(fdt, "");
    fdt_property_string(fdt, "compatible", "other");
    for (size_t property = 0; property < properties; ++property)
        fdt_property(fdt, name.c_str(), nullptr, 0);
    fdt_end_node(fdt);
    fdt_finish(fdt);
    tree.resize(fdt_totalsize(fdt));
    return tree;
}

/// `headers` tree headers one after the other, each a whole tree of its own that reaches to the end and
/// shares the blocks of `tree`: the last header is `tree`'s, and each before it claims its blocks 40 bytes
/// further on.
Blob stacked_headers(size_t headers, const Blob& tree)
{
    constexpr size_t header_size = 40;
    Blob stacked;
    for (size_t header = 0; header < headers; ++header) {
        const auto shift = static_cast<uint32_t>(header_size * (headers - 1 - header));
        Blob copy(tree.begin(), tree.begin() + header_size);
        void* fdt = copy.data();
        fdt_set_totalsize(fdt, fdt_totalsize(fdt) + shift);
        fdt_set_off_dt_struct(fdt, fdt_off_dt_struct(fdt) + shift);
        fdt_set_off_dt_strings(fdt, fdt_off_dt_strings(fdt) + shift);
        fdt_set_off_mem_rsvmap(fdt, fdt_off_mem_rsvmap(fdt) + shift);
        stacked.insert(stacked.end(), copy.begin(), copy.end());
    }
    stacked.insert(stacked.end(), tree.begin() + header_size, tree.end());
    return stacked;
}

/// A ".dtbauto" section from each header of `stacked_headers` to the end of the blob.
std::function<void()> choose_among_stacked_headers(size_t headers)
{
    auto image = std::make_shared<SectionImage>();
    image->place(stacked_headers(headers, tree_of(headers)));
    image->place(test::hwids_for("a", "fw"));
    for (size_t header = 0; header < headers; ++header) {
        image->add(".dtbauto", 0);
        image->table.back().VirtualAddress += static_cast<u32>(40 * header);
        image->table.back().VirtualSize -= static_cast<u32>(40 * header);
    }
    image->add(".hwids", 1);
    return locate_sections_in(image);
}

/// `headers` ".dtbauto" sections, none of them for the machine's compatible "a".
std::function<void()> choose_devicetree_in(size_t headers, const std::vector<Blob>& blobs,
                                           const std::function<size_t(size_t)>& blob_of,
                                           const Blob& firmware_tree = {})
{
    auto firmware = stub_machine();
    if (!firmware_tree.empty())
        firmware->add_table(efi::EFI_DTB_TABLE_GUID, firmware_tree);
    return locate_sections_in(image_choosing(".dtbauto", headers, blobs, blob_of), firmware);
}

const bool dtbauto_shared = add_door({
    .name = ".dtbauto",
    .shape = "every header names one tree of many nodes",
    .unit = "headers",
    .small = 4096,
    .large = 16384,
    .prepare = [](size_t n) { return choose_devicetree_in(n, {tree_of(16 * n)}, [](size_t) { return 0; }); },
});

const bool dtbauto_own = add_door({
    .name = ".dtbauto (harmless)",
    .shape = "every header names a small tree of its own",
    .unit = "headers",
    .small = 4096,
    .large = 16384,
    .prepare =
        [](size_t n) { return choose_devicetree_in(n, std::vector<Blob>(n, tree_of(16)), std::identity{}); },
});

const bool dtbauto_long_name = add_door({
    .name = ".dtbauto, one long name",
    .shape = "one tree, every property of one long name",
    .unit = "props",
    .small = 1024,
    .large = 4096,
    .prepare =
        [](size_t n) { return choose_devicetree_in(1, {tree_of_properties(n, 16 * n)}, std::identity{}); },
});

const bool dtbauto_short_names = add_door({
    .name = ".dtbauto, short names",
    .shape = "the same, of a name 4 bytes long",
    .unit = "props",
    .small = 1024,
    .large = 4096,
    .prepare = [](size_t n) { return choose_devicetree_in(1, {tree_of_properties(n, 4)}, std::identity{}); },
});

const bool dtbauto_stacked = add_door({
    .name = ".dtbauto, stacked headers",
    .shape = "headers at distinct starts, one shared structure",
    .unit = "headers",
    .small = 1024,
    .large = 4096,
    .prepare = choose_among_stacked_headers,
});

/// The firmware's own tree decides here, and its compatible is the same for every header.
const bool dtbauto_firmware = add_door({
    .name = ".dtbauto, firmware tree",
    .shape = "a firmware tree of many nodes, small trees",
    .unit = "headers",
    .small = 4096,
    .large = 16384,
    .prepare =
        [](size_t n) {
            return choose_devicetree_in(n, std::vector<Blob>(n, tree_of(16)), std::identity{},
                                        tree_of(16 * n, "this machine"));
        },
});

} // namespace
} // namespace vestrel::bench
