// Any bytes as the loader's LoadOptions, on a machine where every option has something to act on.
#include "tests/efi/zimg-loader/rig.h"
#include "tests/fuzz/fuzzer.h"

namespace vestrel::fuzz {

using namespace fake;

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

    // Only a devicetree file that cannot be used ends a boot.
    const Outcome outcome = rig.boot();
    const std::string console = firmware.console.text();
    require(outcome == entered_kernel || console.contains("device tree"), "the kernel is entered");
    if (outcome == entered_kernel)
        require(rig.chosen("bootargs").value_or(Blob{}).size() <= 2048,
                "the command line fits the kernel's buffer");
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
