"""The main road, from real firmware to the kernel's entry."""

import gzip
import hashlib
import random
import struct

from harness import (
    DEFAULT_BOOT_FILE,
    EDK2,
    UBOOT,
    BootTest,
    loader,
    payload_of,
    sign,
    unified_image,
    with_shim,
    with_starter,
)

CMDLINE = 'root=/dev/vda2 greeting="grüß dich"'
# Not a multiple of any block size that a copy might work in.
INITRD = random.Random(1).randbytes(300_007)
SBAT = "sbat,1,SBAT Version,sbat,1,-\nvestrel,1,Vestrel,vestrel,1,-\n"

EFI_LOAD_ERROR = 1 << 63 | 1
EFI_NOT_FOUND = 1 << 63 | 14
EFI_LOADER_CODE = 1


def corrupt_loader():
    corrupt = bytearray(loader())
    payload_offset, = struct.unpack_from("<I", corrupt, 8)
    corrupt[payload_offset + 10] = 0x07  # a deflate block of the reserved type
    return bytes(corrupt)


class Chain(BootTest):
    def check_entry(self, boot):
        entry = boot.one("entry")
        self.assertEqual(entry.address % 0x10000, 0)
        self.assertEqual((entry.x1, entry.x2, entry.x3), (0, 0, 0))
        holder, = (r for r in boot.all("memory") if r.start <= entry.address < r.start + r.pages * 0x1000)
        self.assertEqual(holder.type, EFI_LOADER_CODE)

        memory_map = boot.one("boot-memory-map")
        self.assertEqual(
            [boot.chosen[f"linux,uefi-mmap-{name}"] for name in ("start", "size", "desc-size", "desc-ver")],
            [struct.pack(">Q", memory_map.address + 0x28), struct.pack(">I", memory_map.size),
             struct.pack(">I", memory_map.descriptor_size), struct.pack(">I", 1)])
        self.assertEqual(boot.one("system-table").boot_services, 0)
        self.assertEqual(boot.one("reservations").head, bytes(16))
        self.assertEqual(len(boot.chosen["kaslr-seed"]), 8)

        # The probe escapes bytes, not characters.
        self.assertEqual(boot.bootargs.encode("latin-1").decode(), CMDLINE)
        initrd = boot.initrd()
        self.assertTrue(initrd.startswith(INITRD))
        self.assertEqual(boot.one("initrd").sha256, hashlib.sha256(initrd).digest())
        self.assertEqual(boot.messages, [])

    def image(self, *more):
        return unified_image((".cmdline", CMDLINE), (".initrd", INITRD), *more)

    def test_on_edk2(self):
        self.check_entry(self.machine({DEFAULT_BOOT_FILE: self.image()}).boot())

    def test_on_u_boot(self):
        boot = self.machine({DEFAULT_BOOT_FILE: self.image()}, firmware=UBOOT).boot()
        self.check_entry(boot)
        self.assertEqual(boot.one("devicetree").compatible, "linux,dummy-virt")

    def test_a_lone_initrd_arrives_byte_for_byte(self):
        # With no generator the stub makes no boot secret, and so appends nothing.
        for firmware in EDK2, UBOOT:
            boot = self.machine({DEFAULT_BOOT_FILE: self.image()}, firmware=firmware, rng=False).boot()
            self.assertTrue(boot.initrd() == INITRD, firmware)

    def test_under_secure_boot_with_more_sections_than_one_page_of_headers_holds(self):
        image = sign(self.image(*[(".filler", "x")] * 120))
        self.check_entry(self.machine({DEFAULT_BOOT_FILE: image}, secure_boot=True).boot())

    def test_secure_boot_is_enforced(self):
        boot = self.machine({DEFAULT_BOOT_FILE: self.image()}, secure_boot=True).boot(until="Access Denied")
        self.assertFalse(boot.entered_kernel)

    def test_through_shim(self):
        self.check_entry(self.machine(with_shim(sign(self.image((".sbat", SBAT)))), secure_boot=True).boot())

    def test_only_shim_leads_to_the_firmwares_image_services(self):
        # The two roads differ in nothing that a kernel sees, but each has its own words for one that returns.
        image = sign(unified_image((".sbat", SBAT), linux=corrupt_loader()))
        for files, message in [({DEFAULT_BOOT_FILE: image}, "Error starting kernel image: Load error"),
                               (with_shim(image), "Error starting kernel image with shim: Load error")]:
            boot = self.machine(files, secure_boot=True).boot(until="Error starting.*\n")
            self.assertEqual(boot.messages[-1], message)


class Placement(BootTest):
    def addresses(self, cmdline, boots, **options):
        machine = self.machine({DEFAULT_BOOT_FILE: unified_image((".cmdline", cmdline))}, **options)
        for _ in range(boots):
            self.boot = machine.boot()
            yield self.boot.one("entry").address

    def test_varies_with_a_generator(self):
        # With thousands of slots, four boots agree by chance less than once in a billion runs.
        addresses = self.addresses("x", 4)
        first = next(addresses)
        self.assertTrue(any(address != first for address in addresses))

    def test_nokaslr_aligns_to_2_mib(self):
        address, = self.addresses("nokaslr", 1)
        self.assertEqual(address % 0x200000, 0)
        self.assertNotIn("kaslr-seed", self.boot.chosen)

    def test_is_fixed_without_a_generator(self):
        # So small an Image fits into the highest free region that EDK2 lists, which it then withholds.
        self.assertLessEqual(len(gzip.decompress(payload_of(loader()))), 0x10000)
        first, second = self.addresses("x", 2, rng=False)
        self.assertEqual(first, second)
        self.assertNotIn("kaslr-seed", self.boot.chosen)


class BadInput(BootTest):
    def check_refusal(self, image, status, messages, options=None):
        boot = self.machine(with_starter(image, options)).boot()
        self.assertEqual((boot.one("returned").status, boot.messages), (status, messages))

    def test_no_kernel(self):
        image = unified_image().replace(b".linux\0\0", b".other\0\0", 1)
        self.check_refusal(image, EFI_NOT_FOUND, ["Image lacks .linux section."])

    def test_missing_profile(self):
        self.check_refusal(unified_image(), EFI_NOT_FOUND,
                           ["Unable to locate embedded per-profile PE sections: Not found"], options="@1")

    def test_malformed_kernel(self):
        image = unified_image().replace(b"MZ\0\0zimg", b"??\0\0zimg")
        self.check_refusal(image, EFI_LOAD_ERROR, ["Bad kernel image: Load error"])

    def test_truncated_kernel(self):
        header = b".linux\0\0"
        image = unified_image().replace(header + struct.pack("<I", len(loader())), header + struct.pack("<I", 0x2000))
        self.check_refusal(image, EFI_LOAD_ERROR, ["Invalid PE section, raw data extends outside of file"])

    def test_corrupt_deflate_stream(self):
        self.check_refusal(unified_image(linux=corrupt_loader()), EFI_LOAD_ERROR,
                           ["EFI stub: ERROR: GZIP decompression failed with status -3",
                            "Error starting kernel image: Load error"])
