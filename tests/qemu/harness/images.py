"""Makes and signs the images that the tests boot."""

import struct
import uuid
from pathlib import Path

from .disk import DEFAULT_BOOT_FILE
from .tools import BUILD, PACK, SYSROOT, run, scratch_folder, write
from .variables import starter_records

LOADER_GUID = uuid.UUID("4a67b082-0a4c-41cf-b6c7-440b29bb8c4f")
STARTED_FILE = "EFI/Linux/vestrel.efi"

# The firmware package's public test key, which its "snakeoil" variable store trusts.
TEST_KEY = Path("/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.key")
TEST_CERTIFICATE = TEST_KEY.with_suffix(".pem")


def utf16(text):
    """Text as the firmware passes it around, with its NUL."""
    return (text + "\0").encode("utf-16-le")


def loader():
    """The loader, carrying the probe kernel."""
    return (BUILD / "boot/zimg-loader.efi").read_bytes()


def zimg(kernel, *options):
    with scratch_folder() as folder:
        run(PACK, "zimg", write(folder / "Image", kernel), *options, "-o", folder / "out")
        return (folder / "out").read_bytes()


def payload_of(file):
    """The gzip member that a loader's header points at."""
    offset, size = struct.unpack_from("<II", file, 8)
    return file[offset:offset + size]


def _pack_image(sections, *options):
    with scratch_folder() as folder:
        for index, (name, contents) in enumerate(sections):
            options += ("--section", f"{name}={write(folder / str(index), contents)}")
        run(PACK, "image", *options, "-o", folder / "out")
        return (folder / "out").read_bytes()


def unified_image(*sections, linux=None):
    """The stub with a .linux section, by default the loader, and then the (name, contents) pairs."""
    return _pack_image([(".linux", linux or loader()), *sections])


def addon_image(*sections):
    return _pack_image(sections, "--addon")


def sign(image):
    with scratch_folder() as folder:
        run("openssl", "pkey", "-in", TEST_KEY, "-passin", "pass:snakeoil", "-out", folder / "key")
        run("sbsign", "--key", folder / "key", "--cert", TEST_CERTIFICATE, "--output", folder / "out",
            write(folder / "in", image))
        return (folder / "out").read_bytes()


def compile_devicetree(source):
    return run("dtc", "-q", "-O", "dtb", input=source.encode())


def with_shim(image):
    """The files with which a signed shim starts `image`, which has to be signed and to have a .sbat section."""
    shim = (SYSROOT / "usr/lib/shim/shimaa64.efi").read_bytes()
    return {DEFAULT_BOOT_FILE: sign(shim), "EFI/BOOT/grubaa64.efi": image}


def with_starter(image, options=None, initrd=None, variables=(), signed=False):
    """The files with which the starter, playing an earlier loader, starts `image` as STARTED_FILE.

    `options` are the LoadOptions, as text or raw bytes. `variables` are (vendor UUID, name, bytes[, attributes]),
    set in that order, volatile unless attributes are given (see harness.variables). `signed` signs the starter;
    the image is taken as it is.
    """
    starter = (BUILD / "boot/parts/starter.efi").read_bytes()
    files = {DEFAULT_BOOT_FILE: sign(starter) if signed else starter, STARTED_FILE: image}
    if options is not None:
        files["starter/options"] = utf16(options) if isinstance(options, str) else options
    if initrd is not None:
        files["starter/initrd"] = initrd
    if variables:
        files["starter/variables"] = starter_records(variables)
    return files
