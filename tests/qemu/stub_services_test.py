"""The stub's seed and secret, its choice of a devicetree, its partition, and its splash, on real firmware."""

import hashlib
import re
import struct
import uuid

from harness import DEFAULT_BOOT_FILE, UBOOT, BootTest, compile_devicetree, run, unified_image
from harness.disk import put_files
from harness.tools import scratch_folder, write

SEED_FILE = "loader/random-seed"
MIXIN_FILE = "loader/boot-secret-mixin"


def devicetree(compatible, model):
    return compile_devicetree(f"""/dts-v1/;
        / {{ #address-cells = <2>; #size-cells = <2>; model = "{model}"; compatible = "{compatible}"; }};""")


def chid(*fields):
    namespace = bytes.fromhex("70ffd8124c7f4c7d") + bytes(8)
    return uuid.UUID(bytes=hashlib.sha1(namespace + "&".join(fields).encode("utf-16-le")).digest()[:16], version=5)


def hwids(*entries):
    """A table of devicetree records, from (CHID, compatible) pairs."""
    records = strings = b""
    for identity, compatible in entries:
        offset = 28 * (len(entries) + 1) + len(strings)
        records += struct.pack("<I16sII", 1 << 28 | 28, identity.bytes_le, 0, offset)
        strings += compatible.encode() + b"\0"
    return records + bytes(28) + strings


def bitmap(rows):
    """A 24-bit BMP file of rows of (red, green, blue), the top one first."""
    stride = (3 * len(rows[0]) + 3) // 4 * 4
    pixels = b"".join(b"".join(bytes(reversed(pixel)) for pixel in row).ljust(stride, b"\0") for row in reversed(rows))
    return struct.pack("<2sI4xIIIIHH24x", b"BM", 54 + len(pixels), 54, 40, len(rows[0]), len(rows), 1, 24) + pixels


class SeedAndSecret(BootTest):
    def boot_image(self, machine, image_id):
        """Returns the boot secret, the seed for the kernel, and the seed left on the disk."""
        machine.disk.put({DEFAULT_BOOT_FILE: unified_image((".osrel", f"ID=vestrel\nIMAGE_ID={image_id}\n"))})
        boot = machine.boot()
        self.assertEqual(boot.messages, [])
        self.assertFalse(boot.one("boot-secret").readable)
        self.assertNotIn("LoaderBootSecret", boot.variables)

        secret = run("cpio", "-i", "--to-stdout", input=boot.initrd()[boot.initrd().index(b"TRAILER!!!") + 14:])
        self.assertEqual(len(secret), 32)
        # The loader puts 32 bytes of its own before the stub's.
        self.assertEqual(len(boot.one("seed").bytes), 64)
        return secret, boot.one("seed").bytes[32:], machine.disk.read(SEED_FILE)

    def test_the_seed_moves_on_and_the_secret_stays_with_the_image(self):
        machine = self.machine({})
        first_secret, *first_seeds = self.boot_image(machine, "one")
        mixin = machine.disk.read(MIXIN_FILE)
        second_secret, *second_seeds = self.boot_image(machine, "one")
        other_secret, *third_seeds = self.boot_image(machine, "two")

        self.assertEqual(second_secret, first_secret)
        self.assertEqual(machine.disk.read(MIXIN_FILE), mixin)
        values = [first_secret, other_secret, mixin, *first_seeds, *second_seeds, *third_seeds]
        self.assertEqual({len(value) for value in values}, {32})
        self.assertEqual(len(set(values)), len(values))


class Devicetree(BootTest):
    SMBIOS = ["type=1,manufacturer=Acme,family=Slates,product=Slate 3,sku=S3-64",
              "type=2,manufacturer=Boardworks,product=B7"]

    def image(self, *more_sections):
        return unified_image(
            (".dtb", devicetree("acme,any", "Fallback")),
            (".hwids", hwids((chid("Acme", "Slates"), "acme,slates"),
                             (chid("Acme", "Slates", "Slate 2"), "acme,slate-2"),
                             (chid("Acme", "Slate 3", "Boardworks", "B7"), "acme,slate-3"))),
            (".dtbauto", devicetree("acme,slates", "Some slate")),
            (".dtbauto", devicetree("acme,slate-2", "Slate 2")),
            (".dtbauto", devicetree("acme,slate-3", "Slate 3")),
            *more_sections)

    def boot(self, image, **options):
        boot = self.machine({DEFAULT_BOOT_FILE: image}, **options).boot()
        self.assertEqual(boot.messages, [])
        return boot

    def test_hardware_ids_choose_where_the_firmware_has_none(self):
        self.assertEqual(self.boot(self.image(), smbios=self.SMBIOS).one("devicetree").model, "Slate 3")

    def test_an_unlisted_machine_gets_the_plain_one(self):
        self.assertEqual(self.boot(self.image()).one("devicetree").model, "Fallback")

    def test_the_firmwares_compatible_overrules_hardware_ids(self):
        image = self.image((".dtbauto", devicetree("linux,dummy-virt", "Virtual")))
        self.assertEqual(self.boot(image, smbios=self.SMBIOS, devicetree=True).one("devicetree").model, "Virtual")

    def test_uboot_fixes_it_up(self):
        boot = self.boot(self.image(), firmware=UBOOT)
        self.assertEqual(boot.one("devicetree").model, "Fallback")
        self.assertIn("u-boot,version", boot.chosen)


class Partition(BootTest):
    def expect_uuid(self, boot, expected):
        self.assertEqual(boot.variables["StubDevicePartUUID"], expected)
        self.assertEqual(boot.variables["LoaderDevicePartUUID"], expected)

    def test_uuid_of_a_disk(self):
        machine = self.machine({DEFAULT_BOOT_FILE: unified_image()})
        self.expect_uuid(machine.boot(), machine.disk.partition_uuid())

    def test_uuid_behind_an_el_torito_image(self):
        folder = self.enterContext(scratch_folder())
        volume, medium = folder / "volume", folder / "medium"
        run("mformat", "-i", volume, "-C", "-f", 2880, "::")
        put_files(volume, {DEFAULT_BOOT_FILE: unified_image()})
        tree = write(folder / "tree/file", "xorriso writes no image without one").parent
        run("xorriso", "-as", "mkisofs", "-o", medium, "-append_partition", 2, "0xef", volume, "-appended_part_as_gpt",
            "-e", "--interval:appended_partition_2:all::", "-no-emul-boot", tree)
        expected = re.search(r"unique GUID: (\S+)", run("sgdisk", "--info=2", medium).decode())[1]

        # On a drive with 2048-byte blocks the firmware sees the boot image, and not the partition table.
        drive = ["-drive", f"if=none,id=cd,media=cdrom,format=raw,file={medium}",
                 "-device", "virtio-scsi-pci", "-device", "scsi-cd,drive=cd,bootindex=0"]
        boot = self.machine(None, extra=drive, smbios=["type=11,value=io.vestrel.boot.loglevel=debug"]).boot()
        self.assertIn("Found GPT on El Torito disk with sector size 512", boot.log)
        self.expect_uuid(boot, expected)


class Splash(BootTest):
    def test_is_centred_on_black_pixel_for_pixel(self):
        width, height = 37, 21
        rows = [[(7 * x, 12 * y, 255 - x - y) for x in range(width)] for y in range(height)]
        image = unified_image((".splash", bitmap(rows)))
        screen = self.machine({DEFAULT_BOOT_FILE: image}, display=True).boot().screen()

        left, top = (screen.width - width) // 2, (screen.height - height) // 2
        expected = {(left + x, top + y): pixel for y, row in enumerate(rows) for x, pixel in enumerate(row)}
        wrong = [(x, y) for y in range(screen.height) for x in range(screen.width)
                 if screen.pixel(x, y) != expected.get((x, y), (0, 0, 0))]
        self.assertEqual(wrong[:10], [])
