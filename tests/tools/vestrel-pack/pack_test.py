"""vestrel-pack from the outside. The files are read with Python's own struct and gzip."""

import gzip
import random
import struct
import subprocess
import unittest
from collections import namedtuple
from pathlib import Path

from harness import BUILD, addon_image, payload_of, run, sign, unified_image, zimg
from harness.images import TEST_CERTIFICATE
from harness.tools import PACK, scratch_folder, write

Section = namedtuple("Section", "name memory_size rva file_size offset flags")
CODE, READ_ONLY_DATA, DATA = 0x60000020, 0x40000040, 0xC0000040


def sections_of(image):
    count, optional_size = struct.unpack_from("<H12xH", image, 0x46)
    table = image[0x58 + optional_size:][:40 * count]
    return [Section(name.rstrip(b"\0").decode(), *rest) for name, *rest in struct.iter_unpack("<8s4I12xI", table)]


def kernel(machine=0xAA64, data_rva=0x3000, data_offset=None, boot_header_size=0, flags=(CODE, DATA), table=None):
    """An Image of 0x3200 bytes, with code up to 0x3000, that takes 0x5000 in memory by its PE header.

    `flags` are the sections' characteristics: with one entry the header has only the .text section.
    `table`, if given, is the whole section table instead: rows of (name, memory size, RVA, file size,
    file offset, characteristics)."""
    image = bytearray(0x1000) + random.Random(0).randbytes(0x2200)
    if table is None:
        headers = [(b".text", 0x2000, 0x1000, 0x2000, 0x1000),
                   (b".data", 0x2000, data_rva, 0x200, data_rva if data_offset is None else data_offset)]
        table = [(*header, characteristics) for header, characteristics in zip(headers, flags)]
    struct.pack_into("<2s14xQ32x4sI", image, 0, b"MZ", boot_header_size, b"ARM\x64", 0x40)
    struct.pack_into("<4sHH12xH2xH54xI", image, 0x40, b"PE\0\0", machine, len(table), 160, 0x20B, 0x5000)
    for index, row in enumerate(table):
        struct.pack_into("<8s4I12xI", image, 0xF8 + 40 * index, *row)
    return bytes(image)


# Listed out of address order: the first writable section in the table is not the lowest one.
DATA_LISTED_BEFORE_BSS = [(b".text", 0x1000, 0x1000, 0x1000, 0x1000, CODE),
                          (b".data", 0x1000, 0x3000, 0x200, 0x3000, DATA),
                          (b".bss", 0x1000, 0x2000, 0, 0, DATA)]


# As the kernel's link lays an Image out: its code, read-only data, the code that runs once at start-up,
# then data and zero-filled data.
USUAL_LAYOUT = [(b".text", 0x1000, 0x1000, 0x1000, 0x1000, CODE),
                (b".rodata", 0x800, 0x2000, 0x800, 0x2000, READ_ONLY_DATA),
                (b".init", 0x800, 0x2800, 0x800, 0x2800, CODE),
                (b".data", 0x1000, 0x3000, 0x200, 0x3000, DATA),
                (b".bss", 0x1000, 0x4000, 0, 0, DATA)]


# Code that the first writable section would leave writable and non-executable: above it, reaching into it
# in memory or by its file bytes alone (a flat Image is loaded as its file lies), or writable itself.
CODE_ABOVE_DATA = [[(b".text", 0x1000, 0x1000, 0x1000, 0x1000, CODE), (b".data", 0x1000, 0x2000, 0x200, 0x2000, DATA),
                    (b".init", 0x200, 0x3000, 0x200, 0x3000, CODE)],
                   [(b".text", 0x2800, 0x1000, 0x2000, 0x1000, CODE), (b".data", 0x1000, 0x3000, 0x200, 0x3000, DATA)],
                   [(b".text", 0x800, 0x1000, 0x2200, 0x1000, CODE), (b".data", 0x1000, 0x3000, 0x200, 0x3000, DATA)],
                   [(b".text", 0x1000, 0x1000, 0x1000, 0x1000, CODE),
                    (b".data", 0x1000, 0x2000, 0x200, 0x2000, DATA | 0x20000000)]]


def payload_record_of(file):
    """Where the loader's read-only data holds the payload's distance, its size and KERNEL_CODE_SIZE."""
    offset, size = struct.unpack_from("<II", file, 8)
    return file.index(struct.pack("<I", size), offset + size) - 4


class Zimg(unittest.TestCase):
    def test_layout(self):
        file = zimg(kernel())
        self.assertEqual(struct.unpack_from("<8s8xQ32sII", file),
                         (b"MZ\0\0zimg", 0, b"gzip".ljust(32, b"\0"), 0x818223CD, 0x40))
        self.assertEqual(struct.unpack_from("<4sHH14xH", file, 0x40), (b"PE\0\0", 0xAA64, 2, 0x0206))

        text, data = sections_of(file)
        self.assertEqual(text, (".text", text.file_size, 0x1000, data.rva - 0x1000, 0x1000, CODE))
        self.assertEqual(data, (".data", 0x400, data.rva, 0x200, data.rva, DATA))
        self.assertEqual((data.rva % 0x1000, len(file)), (0, data.rva + 0x200))
        self.assertEqual(struct.unpack_from("<H14xI4xQII4xHH8xII4xHH36xI48s", file, 0x58),
                         (0x20B, 0x1028, 0, 0x1000, 0x200, 3, 0, data.rva + 0x1000, 0x1000, 10, 0x0100, 6, bytes(48)))

        self.assertEqual(payload_of(file)[:10], bytes.fromhex("1f8b0800 00000000 0203"))
        self.assertLess(file.index(payload_of(file)), file.index(b"EFI stub: "))

    def test_pads_the_image_to_its_size_in_memory_and_finds_its_code_size(self):
        raw = b"\x1f\x20\x03\xd5" * 1025
        without_pe_header = kernel().replace(b"ARM\x64\x40", b"ARM\x64\0")
        for image, options, size, code_size in [
            (kernel(), (), 0x5000, 0x3000),
            (kernel(boot_header_size=0x42001), (), 0x43000, 0x3000),
            (kernel(table=USUAL_LAYOUT), (), 0x5000, 0x3000),
            (kernel(flags=(DATA,)), ("--code-size", "0x3000"), 0x5000, 0x3000),
            (without_pe_header, ("--code-size", "4096"), 0x4000, 0x1000),
            (raw, ("--code-size", "4096"), 0x2000, 0x1000),
            (raw, ("--code-size", "0x2000"), 0x2000, 0x2000),
            (kernel(table=DATA_LISTED_BEFORE_BSS), ("--code-size", "0x2000"), 0x5000, 0x2000),
            # Every other table that cannot tell the code from the data takes the size that it is given.
            *[(kernel(**shape), ("--code-size", "0x2000"), 0x5000, 0x2000)
              for shape in ({"flags": (DATA, DATA)}, {"flags": (CODE, READ_ONLY_DATA)}, {"data_rva": 0x2800},
                            *({"table": table} for table in CODE_ABOVE_DATA))],
        ]:
            file = zimg(image, *options)
            self.assertEqual(gzip.decompress(payload_of(file)), image.ljust(size, b"\0"))
            self.assertEqual(struct.unpack_from("<8xI", file, payload_record_of(file)), (code_size,))

    def test_moves_the_loaders_data_as_the_linker_would(self):
        # A boot runs only some of the loader; this finds any reference across the payload that was not mended.
        linked = (BUILD / "boot/parts/roomy-zimg-loader.efi").read_bytes()
        packed = bytearray(zimg(random.Random(0).randbytes(0x122800), "--code-size", "0x1000"))
        payload = struct.unpack_from("<II", packed, 8)
        layout_record, payload_record = (0x1000, 32), (payload_record_of(packed), 12)
        for start, size in (8, 8), layout_record, payload, payload_record:
            packed[start:start + size] = linked[start:start + size]
        self.assertEqual([hex(at) for at, (a, b) in enumerate(zip(packed, linked, strict=True)) if a != b], [])


class Image(unittest.TestCase):
    SECTIONS = [(".cmdline", b"base"), (".dtbauto", b"1" * 0x1001), (".dtbauto", b"2"), (".profile", b"ID=a"),
                (".cmdline", b"profile")]

    def test_appends_sections_in_order(self):
        linux = zimg(kernel())
        many = [(".dtbauto", bytes([n])) for n in range(200)]
        for image, expected in [(unified_image(*self.SECTIONS, linux=linux), [(".linux", linux)] + self.SECTIONS),
                                (addon_image(*many), many)]:
            sections = sections_of(image)
            self.assertEqual([(s.name, image[s.offset:][:s.memory_size]) for s in sections[2:]], expected)
            self.assertEqual({s.flags for s in sections[2:]}, {READ_ONLY_DATA})
            for before, after in zip(sections, sections[1:]):
                self.assertEqual((after.offset, after.rva % 0x1000), (before.offset + before.file_size, 0))
                self.assertGreaterEqual(after.rva, before.rva + before.memory_size)
            self.assertEqual(struct.unpack_from("<II", image, 0x90), (sections[-1].rva + 0x1000, sections[0].offset))

    def test_only_a_unified_image_carries_the_stub(self):
        stub = (BUILD / "boot/vestrel-stub.efi").read_bytes()
        self.assertTrue(stub[0x1000:] in unified_image())
        self.assertLess(len(addon_image((".cmdline", "x"))), 0x3000)

    def test_outputs_are_reproducible_and_can_be_signed(self):
        for make in (lambda: zimg(kernel()), lambda: unified_image(*self.SECTIONS),
                     lambda: addon_image(*self.SECTIONS)):
            image = make()
            self.assertTrue(image == make())
            with scratch_folder() as folder:
                run("sbverify", "--cert", TEST_CERTIFICATE, write(folder / "signed", sign(image)))

    def test_no_file_depends_on_where_it_was_built(self):
        checkout = Path(__file__).resolve().parents[3]
        for name in "vestrel-stub.efi", "zimg-loader.efi", "parts/probe.Image":
            contents = (BUILD / "boot" / name).read_bytes()
            self.assertFalse(bytes(checkout) in contents or bytes(BUILD) in contents, name)


class Refusals(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(scratch_folder())

    def check(self, arguments, status, message):
        """One line, and no trace in the folder: the earlier output stays as it was."""
        write(self.folder / "out", "earlier")
        before = set(self.folder.iterdir())
        done = subprocess.run([PACK, *arguments.split()], cwd=self.folder, capture_output=True, text=True)
        self.assertRegex(done.stderr, rf"\Avestrel-pack: {message}[^\n]*\n\Z")
        self.assertEqual((done.returncode, set(self.folder.iterdir())), (status, before))
        self.assertEqual((self.folder / "out").read_text(), "earlier")

    def test_bad_input(self):
        as_kernel, as_section = "zimg in -o out", "image --section .linux=in -o out"
        give_code_size = "; give --code-size N, the size of the code at the Image's start in bytes, a multiple of 4096"
        for contents, arguments, message in [
            (b"", as_kernel, "in: is empty"),
            (b"", "image --section .initrd=in -o out", "in: is empty"),
            (b"x", "zimg missing -o out", "missing: No such file"),
            (b"x", "image --section .initrd=in --section .dtb=. -o out", r"\.: Is a directory"),
            (b"text", as_kernel, f"in: has no PE header that says where its code ends{give_code_size}"),
            (kernel(flags=(DATA,)), as_kernel,
             "in: has a PE header whose only section is writable, so its code cannot be told from its data"
             f"{give_code_size}"),
            (kernel(flags=(DATA, DATA)), as_kernel,
             f"in: has a PE header whose first section is writable, .*{give_code_size}"),
            (kernel(flags=(CODE, READ_ONLY_DATA)), as_kernel,
             f"in: has a PE header with no writable section, .*{give_code_size}"),
            (kernel(data_rva=0x2800), as_kernel,
             f"in: has a PE header whose first writable section begins inside a 4 KiB page, .*{give_code_size}"),
            (kernel(table=DATA_LISTED_BEFORE_BSS), as_kernel,
             f"in: has a PE header whose sections are not in ascending address order, .*{give_code_size}"),
            *[(kernel(table=table), as_kernel,
               f"in: has a PE header with code at or above its first writable section, .*{give_code_size}")
              for table in CODE_ABOVE_DATA],
            (b"text", as_section, "in: has no valid PE header"),
            (kernel().replace(b"PE\0\0", b"XX\0\0"), as_kernel, "in: has no valid PE header"),
            (kernel()[:0x50], as_kernel, "in: is truncated"),
            (kernel()[:-1], as_kernel, "in: is truncated"),
            (zimg(kernel())[:-1], as_section, "in: is truncated"),
            (kernel(machine=0x8664), as_kernel, "in: is not for AArch64"),
            (kernel(data_offset=0x2000), as_kernel, "in: is not a kernel Image"),
            (kernel(boot_header_size=1 << 32), as_kernel, "in: is too large"),
            (gzip.compress(kernel()), as_kernel, "in: is compressed already"),
            (zimg(kernel()), as_kernel, "in: is compressed already"),
            (kernel(), as_kernel + " --code-size 0x5001", "in: the code size"),
            (kernel(), as_kernel + " --code-size 0x1800", "in: the code size"),
            (kernel(), "zimg in -o nowhere/out", "nowhere/out: No such file"),
            (kernel(), "zimg in -o /dev/full", "/dev/full: No space left"),
            (b"x", "image -o out" + " --section .a=in" * 1700, "out: would have more sections"),
        ]:
            with self.subTest(message):
                write(self.folder / "in", contents)
                self.check(arguments, 1, message)

    def test_bad_usage(self):
        for arguments, message in [
            ("", "expected the command"),
            ("zimg -o out", "no kernel Image"),
            ("zimg in", "no output file"),
            ("zimg in -o", "-o needs a value"),
            ("zimg in --addon -o out", "unexpected argument --addon"),
            ("zimg in --code-size 4k -o out", "--code-size 4k: not a number"),
            ("image -o out", "no --section"),
            ("image --section .linux -o out", "--section .linux: expected NAME=FILE"),
            ("image --section .too-long=in -o out", "--section .too-long=in: a section name has"),
        ]:
            with self.subTest(arguments):
                self.check(arguments, 2, message)
        self.assertIn(b"usage: vestrel-pack zimg", run(PACK, "--help"))
