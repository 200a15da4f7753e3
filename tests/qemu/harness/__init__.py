"""Boots images under QEMU and returns what the probe kernel found.

    class Example(BootTest):
        def test_command_line(self):
            image = unified_image((".cmdline", "quiet"))
            boot = self.machine({DEFAULT_BOOT_FILE: image}, tpm=True).boot()
            self.assertEqual(boot.bootargs, "quiet")

Images and files are passed around as bytes.
"""

from .case import BootTest
from .disk import DEFAULT_BOOT_FILE
from .images import (
    LOADER_GUID,
    STARTED_FILE,
    addon_image,
    compile_devicetree,
    loader,
    payload_of,
    sign,
    unified_image,
    utf16,
    with_shim,
    with_starter,
    zimg,
)
from .machine import EDK2, UBOOT, Machine
from .tools import BUILD, run
from .variables import KEPT, authenticated
