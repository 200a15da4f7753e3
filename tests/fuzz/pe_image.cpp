// Any bytes as each of the two PE images that a boot depends on: the stub's own, and the kernel image in it.
#include "tests/fuzz/stub_rig.h"

namespace vestrel::fuzz {

using namespace fake;
using namespace test;

namespace {

/// The firmware lays a file out before the stub sees it. An input that it refuses is taken as already laid
/// out.
void try_as_unified_image(Bytes input)
{
    StubRig rig;
    rig.firmware.image.set_load_options(u"@1");
    if (rig.firmware.image.load(input) != EFI_SUCCESS)
        rig.firmware.image.set_contents(blob(input));
    rig.boot();
}

void try_as_kernel_image(Bytes input)
{
    StubRig rig;
    rig.boot(PeFile{}.add(".linux", input));
    if (const auto& received = rig.kernel.received)
        require(*received->entry > 0 && *received->entry < received->image.ImageSize,
                "the entry lies in the image");
}

} // namespace

std::vector<Blob> seeds()
{
    PeFile compatible = kernel_file().add(".compat", from_hex("01086486 10100000 010864aa 10100000"));
    compatible.header.FileHeader.Machine = 0;
    compatible.header.OptionalHeader.DllCharacteristics = IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    compatible.sections.back().VirtualAddress = compatible.sections.back().PointerToRawData;
    return {full_image().bytes(), kernel_file().bytes(), compatible.bytes()};
}

void try_input(Bytes input)
{
    if (input.empty())
        return;
    try_as_unified_image(input);
    try_as_kernel_image(input);
}

} // namespace vestrel::fuzz
