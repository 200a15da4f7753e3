// Any bytes as the loader's LoadOptions, on a machine where every option has something to act on.
#include "efi/zimg-loader/cmdline.h"
#include "efi/zimg-loader/files.h"
#include "efi/zimg-loader/graphics.h"
#include "tests/efi/zimg-loader/rig.h"
#include "tests/fuzz/fuzzer.h"

namespace vestrel::fuzz {
namespace {

using namespace fake;

void try_steps_that_read_options(Firmware& firmware)
{
    const auto cmdline = zimg::get_and_parse_cmdline(firmware.image);
    require(cmdline && std::string_view{cmdline->get()}.size() < 2048,
            "the kernel can take the command line");
    require(bool{zimg::configure_graphics_output(nullptr)}, "the output stays usable");
    for (const std::u16string_view prefix : {u"initrd=", u"dtb="})
        std::ignore = zimg::load_files_from_cmdline_option(firmware.image, prefix, {});
}

void try_whole_boot(zimg::test::Rig& rig, const Firmware& firmware)
{
    const Outcome outcome = rig.boot();
    require(outcome == entered_kernel || firmware.console.text().contains("device tree"),
            "only a devicetree file that cannot be used ends a boot");
}

} // namespace

std::vector<Blob> seeds()
{
    return {
        utf16_blob(u"root=/dev/vda2 quiet nokaslr a=\"b c\" \"d e\" é€😀 -- noinitrd"),
        utf16_blob(u"initrd=/a.img initrd=\\b.img dtb=board.dtb efi=debug,novamap,nosoftreserve"),
        utf16_blob(u"video=efifb:mode=0x1,800x600-bgr,64x48-32,auto,list efi=disable_early_pci_dma"),
        utf16_blob(std::u16string(2040, u'a') + u" initrd=" + std::u16string(300, u'b')),
    };
}

void try_input(Bytes input)
{
    Firmware firmware;
    zimg::test::Rig rig{firmware};
    rig.add_everything();
    firmware.image.set_load_options(blob(input));

    // A whole boot spends nearly all its time on poisoning fresh pages, so most inputs skip the rest of it.
    if (input.size() % 32 == 0)
        try_whole_boot(rig, firmware);
    else
        try_steps_that_read_options(firmware);
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
