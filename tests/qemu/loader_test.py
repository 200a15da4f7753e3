"""What the loader does for the kernel on real firmware, through the stub and on its own."""

import hashlib
import random
import struct
import uuid

from harness import (
    DEFAULT_BOOT_FILE,
    UBOOT,
    BootTest,
    compile_devicetree,
    loader,
    sign,
    unified_image,
    utf16,
    with_starter,
)

FIRST = random.Random(1).randbytes(65_533)
SECOND = random.Random(2).randbytes(70_001)
EV_EVENT_TAG = 6
SEED_GUID = uuid.UUID("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b")


class LoaderTest(BootTest):
    def boot_alone(self, cmdline, secure_boot=False, variables=(), **options):
        image = sign(loader()) if secure_boot else loader()
        files = with_starter(image, cmdline, variables=variables, signed=secure_boot) | {
            "first.img": FIRST,
            "boot/second.img": SECOND,
            "board.dtb": compile_devicetree('/dts-v1/; /memreserve/ 0x48000000 0x1000; / { model = "from a file"; };'),
        }
        boot = self.machine(files, secure_boot=secure_boot, **options).boot()
        self.assertEqual(boot.bootargs, cmdline)
        return boot


class Files(LoaderTest):
    def check_files(self, **options):
        boot = self.boot_alone(r"initrd=/boot/second.img dtb=board.dtb initrd=\first.img", **options)
        self.assertEqual(boot.initrd(), SECOND + FIRST)
        tree = boot.one("devicetree")
        self.assertEqual((tree.model, tree.reservations), ("from a file", 0))
        self.assertEqual(boot.messages, [])

    def test_on_edk2(self):
        self.check_files()

    def test_on_u_boot(self):
        self.check_files(firmware=UBOOT)

    def test_a_device_path_names_the_volume(self):
        machine = self.machine(with_starter(loader()) | {"first.img": FIRST})
        partition = f"HD(1,GPT,{machine.disk.partition_uuid()},0x800,0x20000)"
        machine.disk.put({"starter/options": utf16(rf"initrd=PciRoot(0x0)/Pci(0x1,0x0)/{partition}/\first.img")})
        self.assertEqual(machine.boot().initrd(), FIRST)

    def test_secure_boot_refuses_a_devicetree_file(self):
        boot = self.boot_alone("dtb=board.dtb", secure_boot=True, devicetree=True)
        self.assertEqual(boot.messages, ["EFI stub: ERROR: Ignoring DTB from command line."])
        self.assertEqual(boot.one("devicetree").compatible, "linux,dummy-virt")


class Options(LoaderTest):
    def test_debug_tells_the_steps_and_noinitrd_skips_one(self):
        boot = self.boot_alone("efi=debug noinitrd initrd=first.img")
        self.assertEqual(boot.all("initrd"), [])
        self.assertEqual(boot.messages, ["EFI stub: Decompressing Linux Kernel...", "EFI stub: Generating empty DTB",
                                         "EFI stub: Exiting boot services..."])

    def test_a_listed_processor_gets_a_virtual_map_and_quiet_hides_the_warning(self):
        warning = "EFI stub: WARNING: Working around broken SetVirtualAddressMap()"
        for cmdline, messages in ("loud", [warning]), ("quiet", []):
            boot = self.boot_alone(cmdline, smbios=["type=4,version=eMAG 8180"])
            self.assertEqual(boot.messages, messages)
            lowest = min(region.virtual for region in boot.all("memory") if hasattr(region, "virtual"))
            self.assertEqual(lowest & ~0xFFFF, 0x20000000)

    def test_early_pci_dma_can_be_disabled(self):
        bus_master = 0x4
        devices = ["-device", "pci-bridge,id=bridge,chassis_nr=1", "-device", "virtio-rng-pci,bus=bridge,addr=1"]
        for cmdline, expected in ("probe.pci", bus_master), ("probe.pci efi=disable_early_pci_dma", 0):
            boot = self.boot_alone(cmdline, extra=devices)
            self.assertEqual(boot.one("pci-bridge").command & bus_master, expected)


class Display(LoaderTest):
    def check_screen(self, boot):
        info, screen = boot.one("screen"), boot.screen()
        self.assertEqual((info.type, info.width, info.height), (0x70, screen.width, screen.height))
        self.assertEqual((info.depth, info.size, info.capabilities), (32, info.height * info.line_length, 1))

        black = (0, 0, 0)
        row = [black] + [(255, 0, 0)] * 16 + [(0, 255, 0)] * 16 + [(0, 0, 255)] * 16
        corner = [[screen.pixel(x, y) for x in range(screen.width - 49, screen.width)]
                  for y in range(screen.height - 17, screen.height)]
        self.assertEqual(corner, [[black] * 49] + [row] * 16)
        return screen.width, screen.height

    def test_the_kernel_can_draw_in_the_default_mode_and_in_a_requested_one(self):
        self.assertNotEqual(self.check_screen(self.boot_alone("probe.draw", display=True)), (1024, 768))
        self.assertEqual(self.check_screen(self.boot_alone("probe.draw video=efifb:1024x768", display=True)),
                         (1024, 768))


class Measurements(LoaderTest):
    def test_load_options_are_in_the_copied_log_and_the_initrd_in_the_final_events(self):
        def event(data, tag, description):
            return (9, EV_EVENT_TAG, hashlib.sha256(data).digest(),
                    struct.pack("<II", tag, len(description) + 1) + description + b"\0")

        image = unified_image((".cmdline", "measured"), (".initrd", FIRST))
        boot = self.machine({DEFAULT_BOOT_FILE: image}, tpm=True).boot()
        self.assertEqual([e for e in boot.event_log() if e.pcr == 9],
                         [event(utf16("measured"), 0x8F3B22ED, b"LOADED_IMAGE::LoadOptions")])
        self.assertEqual([e for e in boot.final_events() if e.pcr == 9],
                         [event(boot.initrd(), 0x8F3B22EC, b"Linux initrd")])
        log = boot.one("event-log")
        self.assertEqual((log.version, log.final_events_before_boot), (2, 0))


class Seed(LoaderTest):
    def test_the_generators_bytes_come_before_the_stubs(self):
        machine = self.machine({DEFAULT_BOOT_FILE: unified_image(), "loader/random-seed": bytes(32)}, rng=b"R")
        seed = machine.boot().one("seed").bytes
        self.assertEqual((seed[:32], len(seed)), (b"R" * 32, 64))
        # The stub's part is a hash, in which so few values would be a miracle.
        self.assertGreater(len(set(seed[32:])), 8)

    def test_the_variable_is_used_up(self):
        boot = self.boot_alone("x", variables=[(SEED_GUID, "RandomSeed", b"sixteen bytes...")], rng=b"R")
        self.assertEqual(boot.one("seed").bytes, b"R" * 32 + b"sixteen bytes...")
        self.assertNotIn("RandomSeed", boot.variables)
