"""A GPT disk with one EFI system partition."""

import re

from .tools import run, scratch_folder, write

DEFAULT_BOOT_FILE = "EFI/BOOT/BOOTAA64.EFI"

MIB = 1 << 20
SECTOR_SIZE = 512
PARTITION_START = MIB


def put_files(volume, files):
    """Copies {path: contents} onto a FAT volume, named as mtools wants it, replacing what is there."""
    with scratch_folder() as folder:
        for path, contents in files.items():
            write(folder / path, contents)
        if files:
            run("mcopy", "-i", volume, "-s", "-o", "-Q", *folder.iterdir(), "::")


class Disk:
    def __init__(self, path, files):
        self.path = path
        self._volume = f"{path}@@{PARTITION_START}"

        size = (64 + 2 * sum(len(contents) for contents in files.values()) // MIB) * MIB
        with open(path, "wb") as disk:
            disk.truncate(PARTITION_START + size + MIB)
        sectors = size // SECTOR_SIZE
        run("sgdisk", f"--new=1:{PARTITION_START // SECTOR_SIZE}:+{sectors}", "--typecode=1:ef00", path)
        run("mformat", "-i", self._volume, "-F", "-T", sectors, "-h", 64, "-s", 32, "::")
        self.put(files)

    def put(self, files):
        put_files(self._volume, files)

    def read(self, path):
        return run("mtype", "-i", self._volume, f"::{path}")

    def partition_uuid(self):
        """In capitals, as sgdisk prints it."""
        return re.search(r"unique GUID: (\S+)", run("sgdisk", "--info=1", self.path).decode())[1]
