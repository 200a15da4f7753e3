// Builds the full machine and its payloads.
#include "tests/src/boot/full_machine.h"

#include "tests/firmware/disk.h"
#include "tests/firmware/display.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"
#include "tests/firmware/smbios.h"

namespace vestrel::test {

using namespace fake;

Blob efifw_for(std::string_view firmware_id)
{
    // Counts the zero that ends the id, so "fw" takes 3 bytes.
    const u32 id_size = firmware_id.size() + 1;
    // The 16 is the size of these four words themselves, and the last word is the length of "code"
    // below, so a change to that text has to change it too. For "fw" the section has 16 + 3 + 4 =
    // 23 bytes.
    Blob section = blob(bytes_of(std::array<u32, 4>{0xfeeddead, 16, id_size, 4}));
    // The zero is appended to a std::string, which keeps it in the middle of the text; in a plain
    // literal it would cut the text short.
    append(section, bytes_in(std::string{firmware_id} + '\0' + "code"));
    return section;
}

void add_identity(Firmware& firmware, std::string_view oem_string)
{
    // The OEM strings go in front of the sample machine's own structures, and both form one table.
    Blob table = smbios_oem_strings({oem_string});
    append(table, sample_machine_smbios());
    firmware.add<SmbiosTable>(table);
}

Blob hwids_for(std::string_view compatible, std::string_view firmware_id)
{
    // Both entries carry the same machine identifier, so a machine that matches one matches the
    // other: the first leads to a devicetree, the second to a firmware.
    return hwids_table({{1, sample_machine_chid, compatible}, {2, sample_machine_chid, firmware_id}});
}

// The names have to agree across sections: "auto" in ".hwids" is the compatible of the tree in
// ".dtbauto", and "fw" is the id in ".efifw".
PeFile full_image()
{
    // The kernel's headers are changed before it is embedded, so they are part of the image's
    // ".linux" contents.
    PeFile kernel = kernel_file();
    // 64 KiB is more than an EFI page of 4 KiB, so page alignment alone does not satisfy this
    // kernel.
    kernel.header.OptionalHeader.SectionAlignment = 0x10000;
    kernel.header.OptionalHeader.DllCharacteristics = IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    // Not in the order in which they are measured.
    return unified_file(kernel)
        .add(".efifw", efifw_for("fw"))
        .add(".hwids", hwids_for("auto", "fw"))
        .add(".dtbauto", devicetree_blob({"auto"}))
        .add(".pcrpkey", "key")
        .add(".pcrsig", "{}")
        .add(".sbat", "sbat,1")
        .add(".uname", "6.1")
        .add(".dtb", devicetree_blob({"plain"}))
        .add(".splash", bmp_file({}))
        .add(".ucode", "ucode")
        .add(".initrd", "initrd")
        .add(".cmdline", "own")
        .add(".osrel", "ID=a\n")
        .add(".profile", "ID=first")
        .add(".profile", "ID=second");
}

PeFile full_addon()
{
    // Its ".uname" equals that of the full image, and its ".hwids" names the compatible of its own
    // ".dtbauto". A change to one of a pair has to be made to the other.
    return PeFile{}
        .add(".cmdline", "addon")
        .add(".uname", "6.1")
        .add(".dtb", devicetree_blob({"addon"}))
        .add(".hwids", hwids_for("addon-auto", "fw"))
        .add(".dtbauto", devicetree_blob({"addon-auto"}))
        .add(".initrd", "more initrd")
        .add(".ucode", "more ucode");
}

Volume& furnish(Firmware& firmware)
{
    add_identity(firmware, "io.vestrel.stub.kernel-cmdline-extra=extra");
    firmware.add<Rng>();
    firmware.add<Tpm>();
    firmware.add<CcRegisters>();
    firmware.add<MemoryAttributes>();
    firmware.add<DevicetreeFixup>().needed_size = 2 * EFI_PAGE_SIZE;
    firmware.add<Graphics>();
    firmware.add<ConsoleControl>();
    firmware.add<KeyboardLayout>(
        from_hex("1f00 00000000000000000000000000000000 17000000 00 0100 6400 6500 2000"));
    firmware.add<PciFunction>(PciFunction::Identity{.vendor = 0x1af4, .device = 0x1003});
    firmware.add<OfferedInitrd>(blob("previous"));
    // The drop-in directory is derived from this path, so the "os.efi.extra.d" entries below have
    // to follow it.
    firmware.image.set_file_path(DevicePath{}.file(u"\\os.efi"));
    firmware.image.set_load_options(u"@1 passed");

    Volume& volume = add_boot_disk();
    volume.add_file(u"loader\\addons\\a.addon.efi", full_addon().bytes());
    // One credential lies in the shared directory and one in the image's own. Their contents are
    // the same, so one search of memory finds a copy of either.
    for (const auto* path : {u"loader\\credentials\\a.cred", u"os.efi.extra.d\\b.cred"})
        volume.add_file(path, full_machine_credential);
    // A name in ".confext.raw" ends in ".raw" as well, so each directory holds both kinds to keep
    // the two listings apart.
    for (const auto* path : {u"loader\\extensions\\a.raw", u"loader\\extensions\\a.confext.raw",
                             u"os.efi.extra.d\\b.raw", u"os.efi.extra.d\\b.confext.raw"})
        volume.add_file(path, "contents");
    return volume;
}

} // namespace vestrel::test
