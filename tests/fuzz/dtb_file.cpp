// Any bytes as the devicetree file that "dtb=" names, on a machine that offers an initrd. Whatever the file
// holds, the kernel gets a sound tree, or the loader gives up and takes the initrd back with it.
#include <libfdt.h>

#include <algorithm>

#include "efi/include/handoff.h"
#include "efi/zimg-loader/firmware.h"
#include "tests/efi/zimg-loader/rig.h"
#include "tests/firmware/platform.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/fuzz/trees.h"

namespace vestrel::fuzz {
namespace {

using namespace fake;

const Blob secret = blob("a credential and the boot secret, which only this kernel may see");

Blob tree_with_nodes()
{
    Blob tree = zimg::test::source_devicetree("board");
    tree.resize(1024);
    fdt_open_into(tree.data(), tree.data(), static_cast<int>(tree.size()));
    const int soc = fdt_add_subnode(tree.data(), 0, "soc");
    fdt_setprop_u32(tree.data(), soc, "#address-cells", 2);
    fdt_setprop_string(tree.data(), fdt_add_subnode(tree.data(), soc, "serial@9000000"), "compatible",
                       "arm,pl011");
    fdt_pack(tree.data());
    tree.resize(fdt_totalsize(tree.data()));
    return tree;
}

void check_what_the_kernel_got(const zimg::test::Rig& rig)
{
    const void* tree = pointer_to(rig.entry->devicetree);
    require(fdt_check_full(tree, fdt_totalsize(tree)) == 0, "the kernel's tree is sound");
    require(fdt_path_offset(tree, "/chosen") >= 0, "the kernel's tree has /chosen");
    require(rig.initrd() == secret, "the kernel has the initrd");
}

void check_that_nothing_is_left(const Firmware& firmware, const Outcome& outcome, Bytes input)
{
    require(outcome == returned(EFI_LOAD_ERROR), "a tree that cannot be used ends the boot as a load error");
    require(firmware.console.text().contains("ERROR: Failed to update FDT and exit boot services"),
            "the loader says that it gave up");
    require(!zimg::find_config_table<InitrdTable>(LINUX_EFI_INITRD_MEDIA_GUID), "no initrd table is left");
    // The fuzzer learns the secret from this very search and may write it into a file, which is freed.
    if (!std::ranges::search(input, secret).empty())
        return;
    require(!firmware.memory.freed_memory_held(secret), "no freed memory holds the initrd");
}

} // namespace

std::vector<Blob> seeds()
{
    std::vector<Blob> trees{zimg::test::source_devicetree("board"), tree_with_nodes()};
    // libfdt reads a tree by its version, and refuses one whose two version words disagree, so that no
    // change of a single byte makes a tree an older one.
    for (u32 version = FDT_FIRST_SUPPORTED_VERSION; version <= FDT_LAST_SUPPORTED_VERSION; ++version) {
        Blob older = tree_with_nodes();
        set_versions(older, version, std::min<u32>(version, 16));
        trees.push_back(std::move(older));
    }
    return trees;
}

void try_input(Bytes input)
{
    Firmware firmware;
    zimg::test::Rig rig{firmware};
    firmware.add<Volume>().add_file(u"board.dtb", input);
    firmware.add<OfferedInitrd>(secret);
    firmware.image.set_load_options(u"dtb=board.dtb");

    const Outcome outcome = rig.boot();
    if (outcome == entered_kernel)
        check_what_the_kernel_got(rig);
    else
        check_that_nothing_is_left(firmware, outcome, input);
    // Held pages that no table leads to show here as a leak.
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
