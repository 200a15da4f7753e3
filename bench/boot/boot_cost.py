"""Measures what the boot chain costs, in instructions, memory and file size, against what it cannot avoid.

Fails if a figure is over its limit.
"""

import random
import struct
import sys
from concurrent.futures import ThreadPoolExecutor
from typing import NamedTuple

from harness import BUILD, DEFAULT_BOOT_FILE, STARTED_FILE, Machine, loader, payload_of, unified_image, zimg
from harness.machine import UBOOT_IMAGE
from harness.tools import scratch_folder

KIB = 1 << 10
MIB = 1 << 20
PAGE_SIZE = 4 * KIB
EFI_CONVENTIONAL_MEMORY = 7

# With this, a tick of the counter is 16 instructions, however busy the host is.
COUNT_INSTRUCTIONS = ["-icount", "shift=0,sleep=off"]
INSTRUCTIONS_PER_TICK = 16

# The firmware polls its disk and generator, so a slow host adds millions of instructions to some boots. The
# cheapest boot counts, and the smaller the Image, the more boots it takes. The first also makes the boot secret.
BOOTS_BY_SIZE_MIB = {8: 6, 32: 4, 128: 2}
SIZES_MIB = tuple(BOOTS_BY_SIZE_MIB)
HEADLINE_SIZE_MIB = 32
RATIO_LIMIT = 1.05
# How far two undisturbed boots of one image differ.
RATIO_NOISE = 0.001


class Cost(NamedTuple):
    instructions: int
    floor: int
    memory: int
    memory_limit: int

    @property
    def ratio(self):
        return self.instructions / self.floor


def kernel_image(size):
    """The probe, followed by real AArch64 code. It repeats too far apart for deflate to notice."""
    probe = (BUILD / "boot/parts/probe.Image").read_bytes()
    size_in_memory, = struct.unpack_from("<Q", probe, 16)
    code = UBOOT_IMAGE.read_bytes()
    return (probe.ljust(size_in_memory, b"\0") + code * (size // len(code) + 1))[:size]


def instructions_of(boot):
    return (boot.one("entry").counter - boot.one("start").counter) * INSTRUCTIONS_PER_TICK


def measure(size_mib):
    """Boots an Image and an initrd of that size each."""
    size = size_mib * MIB
    # All of it counts as code, which is the most cache maintenance that a kernel can ask for.
    linux = zimg(kernel_image(size), "--code-size", size)
    half = random.Random(0).randbytes(size // 2)
    image = unified_image((".ucode", half), (".initrd", half), linux=linux)

    # The stub copies the loader into place and joins the initrd's parts; LoadFile2 copies the initrd again.
    copied = len(linux) + 2 * size
    files = {DEFAULT_BOOT_FILE: (BUILD / "boot/parts/boot-meter.efi").read_bytes(), STARTED_FILE: image,
             "payload": payload_of(linux), "copies": struct.pack("<Q", copied)}
    with scratch_folder() as folder, Machine(folder, files, memory_mib=512 + 12 * size_mib,
                                             extra=COUNT_INSTRUCTIONS) as machine:
        boots = [machine.boot(until="probe: system-table", time_limit=1200) for _ in range(BOOTS_BY_SIZE_MIB[size_mib])]

    boot = min(boots, key=instructions_of)
    floor = boot.one("floor")
    free_pages = sum(region.pages for region in boot.all("memory") if region.type == EFI_CONVENTIONAL_MEMORY)
    devicetree, slack = 2 * MIB, MIB
    return Cost(instructions=instructions_of(boot),
                floor=(floor.inflation + floor.copies) * INSTRUCTIONS_PER_TICK,
                memory=(floor.free_pages - free_pages) * PAGE_SIZE,
                memory_limit=len(image) + len(linux) + size + 2 * size + devicetree + slack)


def main():
    print(f"boot: counting instructions under QEMU, with Image and initrd at {SIZES_MIB} MiB each", flush=True)
    with ThreadPoolExecutor() as pool:
        costs = dict(zip(SIZES_MIB, pool.map(measure, SIZES_MIB)))

    verdicts = []

    def report(line, within_limit):
        print(line if within_limit else f"{line}  <-- over the limit")
        verdicts.append(within_limit)

    smaller = None
    for size, cost in costs.items():
        report(f"{size:4} MiB: {cost.instructions / 1e6:7.1f} M instructions, floor {cost.floor / 1e6:7.1f} M, "
               f"ratio {cost.ratio:.3f}", smaller is None or cost.ratio <= smaller.ratio + RATIO_NOISE)
        report(f"          {cost.memory / MIB:7.1f} MiB held at kernel entry, limit {cost.memory_limit / MIB:.1f} MiB",
               cost.memory <= cost.memory_limit)
        smaller = cost

    for name, size, limit in [("bare stub", (BUILD / "boot/vestrel-stub.efi").stat().st_size, 96 * KIB),
                              ("loader without its payload", len(loader()) - len(payload_of(loader())), 80 * KIB)]:
        report(f"{name}: {size / KIB:.1f} KiB, limit {limit // KIB} KiB", size <= limit)

    ratio = costs[HEADLINE_SIZE_MIB].ratio
    report(f"boot cost: {ratio:.3f} x floor", ratio <= RATIO_LIMIT)
    return 0 if all(verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
