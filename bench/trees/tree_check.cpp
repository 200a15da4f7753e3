// How much a tree's shape costs the one tree check, and a whole boot of the loader, at one size. Names that
// lie at different offsets of one long string are the shape that once cost time with the square of the
// tree; beside it, a tree of the same size and as many properties with short names. A benchmark, not a
// test: it fails only when a tree cannot be checked or booted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "efi/fdt/tree.h"
#include "efi/include/devicetree.h"
#include "tests/efi/fdt/trees.h"
#include "tests/efi/zimg-loader/rig.h"

namespace vestrel::bench {
namespace {

using fdt::test::Blob;
using fdt::test::Structure;

/// Other load only ever adds, so the quickest of a few runs is the cost of the work itself.
constexpr int runs = 5;

double least_seconds(const std::function<void()>& work)
{
    double least = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        least =
            std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return least;
}

enum class Names {
    /// Each at a fresh offset of one string as long as the strings block: the names take far more than the
    /// check allows, and it refuses the tree.
    at_offsets_of_one_string,
    /// 90 bytes each, which takes the names just under what the check allows.
    long_ones,
    /// A few bytes each.
    short_ones,
};

constexpr size_t long_name = 90;

/// About `size` bytes, half of them properties with empty values in the root or in /chosen, and half
/// strings.
Blob tree_of(size_t size, Names names, bool in_chosen)
{
    constexpr size_t property_size = 12;
    const size_t strings_size = size / 2;
    const size_t properties = (size - strings_size) / property_size;

    std::string strings;
    if (names == Names::at_offsets_of_one_string)
        strings = std::string(strings_size - 1, 'a') + '\0';
    const size_t name_size = names == Names::long_ones ? long_name : 4;
    while (strings.size() + name_size <= strings_size)
        strings += std::string(name_size - 1, 'n') + '\0';

    Structure structure;
    structure.begin_node("");
    if (in_chosen)
        structure.begin_node("chosen");
    const size_t names_in_strings = strings_size / name_size;
    for (size_t property = 0; property < properties; ++property) {
        const size_t at =
            names == Names::at_offsets_of_one_string ? property : property % names_in_strings * name_size;
        structure.property(static_cast<u32>(at), "");
    }
    if (in_chosen)
        structure.end_node();
    structure.end_node().end();
    return fdt::test::lay_out({.reservations = {}, .structure = structure.bytes(), .strings = strings});
}

/// About `size` bytes, half of them reservations that the loader drops, and a root whose one property is
/// ballast; beside it, the same without reservations.
Blob reserving_tree(size_t size, bool with_reservations)
{
    std::vector<fdt::test::Reservation> reservations;
    for (size_t entry = 0; with_reservations && entry < size / 2 / 16; ++entry)
        reservations.push_back({.address = 0x8000'0000 + entry * 0x1000, .size = 0x1000});
    const size_t ballast = size - reservations.size() * 16 - 128;
    Structure structure;
    structure.begin_node("").property(fdt::test::reg_name, std::string(ballast, 'x')).end_node().end();
    return fdt::test::lay_out({.reservations = reservations, .structure = structure.bytes()});
}

/// The check's verdict must be the one that the shape is for.
double check_seconds(const Blob& tree, bool passes)
{
    return least_seconds([&] {
        if (static_cast<bool>(fdt::check_tree(tree)) != passes)
            std::abort();
    });
}

/// The loader from its entry to the kernel's, with the tree as the firmware's table.
double boot_seconds(const Blob& tree, bool passes)
{
    return least_seconds([&] {
        fake::Firmware firmware;
        zimg::test::Rig rig{firmware};
        firmware.add_table(efi::EFI_DTB_TABLE_GUID, tree);
        if (rig.boot().ending != fake::Ending::entered_kernel || firmware.console.text().empty() == !passes)
            std::abort();
    });
}

using Timing = double (*)(const Blob&, bool);

void compare(const char* what, Names names, size_t size, bool in_chosen, Timing timed)
{
    const double shape = timed(tree_of(size, names, in_chosen), names != Names::at_offsets_of_one_string);
    const double harmless = timed(tree_of(size, Names::short_ones, in_chosen), true);
    std::printf("%-58s %5zu KiB %10.6f s %10.6f s %7.2fx\n", what, size / KiB, shape, harmless,
                shape / std::max(harmless, 1e-9));
    std::fflush(stdout);
}

} // namespace
} // namespace vestrel::bench

int main()
{
    using namespace vestrel;
    using namespace vestrel::bench;
    std::printf("%-58s %9s %12s %12s %8s\n", "what, and the names of the shape", "size", "shape",
                "short names", "ratio");
    compare("the one tree check, 90-byte names", Names::long_ones, 1 * MiB, false, check_seconds);
    compare("the one tree check, names in one long string", Names::at_offsets_of_one_string, 1 * MiB, false,
            check_seconds);
    for (const size_t size : {256 * KiB, 1 * MiB}) {
        compare("a loader boot, 90-byte names in /chosen", Names::long_ones, size, true, boot_seconds);
        compare("a loader boot, names in one long string in /chosen", Names::at_offsets_of_one_string, size,
                true, boot_seconds);
    }
    for (const size_t size : {256 * KiB, 1 * MiB}) {
        const double reserving = boot_seconds(reserving_tree(size, true), true);
        const double plain = boot_seconds(reserving_tree(size, false), true);
        std::printf("%-58s %5zu KiB %10.6f s %10.6f s %7.2fx\n", "a loader boot, half the tree reservations",
                    size / KiB, reserving, plain, reserving / std::max(plain, 1e-9));
    }
}
