"""Boots a unified image under QEMU with the EDK2 firmware, and prints what the probe kernel received."""

import sys
from pathlib import Path

from harness import DEFAULT_BOOT_FILE, Machine
from harness.tools import scratch_folder


def main(image):
    print(f"run: booting {image.name}: firmware -> stub -> loader -> probe kernel", flush=True)
    with scratch_folder() as folder, Machine(folder, {DEFAULT_BOOT_FILE: image.read_bytes()}, tpm=True) as machine:
        try:
            return 0 if machine.boot().entered_kernel else 1
        finally:
            print(machine.serial_log().strip())


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1])))
