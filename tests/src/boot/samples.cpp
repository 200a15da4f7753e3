// Builds sample section contents without the stub's own declarations, so that a wrong one of those shows.
#include "tests/src/boot/samples.h"

#include <algorithm>

#include <libfdt.h>

#include "tests/firmware/smbios.h"

namespace vestrel::test {

using fake::append;
using fake::Blob;

namespace {

void append_words(Blob& target, const std::vector<u32>& words)
{
    append(target, bytes_in(words));
}

void append_string(Blob& target, std::string_view text)
{
    append(target, bytes_in(text));
    target.push_back(0);
}

} // namespace

Blob devicetree_blob(std::initializer_list<std::string_view> compatibles)
{
    Blob list;
    for (const std::string_view compatible : compatibles)
        append_string(list, compatible);

    Blob buffer(1 * KiB);
    void* tree = buffer.data();
    fdt_create(tree, buffer.size());
    fdt_finish_reservemap(tree);
    fdt_begin_node(tree, "");
    fdt_property_string(tree, "model", "Sample");
    if (!list.empty())
        fdt_property(tree, "compatible", list.data(), list.size());
    fdt_begin_node(tree, "child");
    fdt_property_string(tree, "compatible", "sample,child");
    fdt_end_node(tree);
    fdt_end_node(tree);
    fdt_finish(tree);
    return fake::blob(Bytes{buffer}.first(fdt_totalsize(tree)));
}

Blob overlapping_devicetree()
{
    Blob tree(0x100, 0x5a);
    const be32 header[] = {0xd00dfeed, 0x100, 0x60, 0xa8, 0x31, 17, 16, 0, 0, 0};
    std::ranges::copy(bytes_of(header), tree.begin());
    return tree;
}

Blob hwids_table(const std::vector<HwidsEntry>& entries)
{
    constexpr u32 record_size = 28;
    const u32 strings_start = (entries.size() + 1) * record_size;
    Blob table;
    Blob strings;
    append_string(strings, "A machine");
    for (const HwidsEntry& entry : entries) {
        append_words(table, {entry.type << 28 | record_size});
        append(table, bytes_of(entry.chid));
        append_words(table, {strings_start,
                             entry.target.empty() ? 0 : strings_start + static_cast<u32>(strings.size())});
        append_string(strings, entry.target);
    }
    table.resize(strings_start);
    append(table, strings);
    return table;
}

Blob sample_machine_smbios()
{
    return fake::smbios_table({fake::smbios_system("Acme", "Slates", "Slate 3", "S3-64"),
                               fake::smbios_baseboard("Boardworks", "B7")});
}

Blob bmp_file(const BmpLayout& layout)
{
    const u32 header_size = 40 + 4 * layout.masks.size();
    const u32 pixel_offset = 14 + header_size + 4 * layout.palette.size();
    Blob file = fake::blob("BM");
    append_words(file, {pixel_offset + static_cast<u32>(layout.rows.size()), 0, pixel_offset});
    append_words(file,
                 {header_size, layout.width, layout.height, u32{layout.depth} << 16 | 1, layout.compression});
    append_words(file, {0, 0, 0, layout.colours_used, 0});
    append_words(file, layout.masks);
    append_words(file, layout.palette);
    append(file, layout.rows);
    return file;
}

} // namespace vestrel::test
