"""The stub on real firmware: its command line, addons, initrd and measurements."""

import hashlib
import stat
import struct

from harness import (BUILD, DEFAULT_BOOT_FILE, KEPT, LOADER_GUID, STARTED_FILE, BootTest, addon_image, authenticated,
                     compile_devicetree, loader, run, sign, unified_image, utf16, with_shim, with_starter)
from harness.tools import scratch_folder, write

DROP_INS = f"{STARTED_FILE}.extra.d"
EV_EVENT_TAG, EV_IPL = 6, 13
TRAILER_NAME = b"TRAILER!!!\0\0\0\0"
SBAT = "sbat,1,SBAT Version,sbat,1,none\n"

PROFILES = (
    (".cmdline", "base"),
    (".profile", "ID=default"),
    (".profile", "ID=rescue"),
    (".cmdline", "rescue"),
)


def cpio_archive(directory, directory_mode, file_mode, name, contents):
    """The "newc" archive of one file in a directory below .extra."""
    def padded(data):
        return data + bytes(-len(data) % 4)

    records = [(".extra", stat.S_IFDIR | 0o555, b""), (f".extra/{directory}", stat.S_IFDIR | directory_mode, b""),
               (f".extra/{directory}/{name}", stat.S_IFREG | file_mode, contents)]
    archive = b""
    for inode, (path, mode, data) in enumerate(records, 1):
        words = (inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(path) + 1, 0)
        archive += padded(f"070701{''.join(f'{word:08x}' for word in words)}{path}\0".encode()) + padded(data)
    return archive + f"070701{1:040}{11:056X}{0:08}".encode() + TRAILER_NAME


def ipl_event(pcr, data, description):
    return pcr, EV_IPL, hashlib.sha256(data).digest(), utf16(description)


def tagged_event(pcr, data, tag, description):
    text = utf16(description)
    return pcr, EV_EVENT_TAG, hashlib.sha256(data).digest(), struct.pack("<II", tag, len(text)) + text


def smbios_structure(kind, fields, *strings):
    header = struct.pack("<BBH", kind, 4 + len(fields), 0x7000 + kind)
    return header + fields + "".join(f"{string}\0" for string in strings).encode() + b"\0"


def smbios_system(wake_up_type):
    return smbios_structure(1, bytes([1, 2, 0, 0, *range(16), wake_up_type, 0, 0]), "Maker", "Product")


class BareStub(BootTest):
    STUB = BUILD / "boot/vestrel-stub.efi"

    def test_takes_at_most_96_kib(self):
        self.assertLessEqual(self.STUB.stat().st_size, 96 << 10)

    def test_has_the_stack_protector_on(self):
        # The linker keeps this text only if some function checks its guard.
        self.assertTrue(utf16("vestrel-boot: Stack check failed, halting.") in self.STUB.read_bytes())


class CommandLine(BootTest):
    def test_load_options_select_a_profile(self):
        boot = self.machine(with_starter(unified_image(*PROFILES), options="@1")).boot()
        self.assertEqual(boot.bootargs, "rescue")
        self.assertEqual(boot.variables["StubProfile"], "1")
        self.assertIn(b"ID=rescue", boot.initrd())

    def test_shell_arguments_select_a_profile_and_pass_a_line(self):
        script = 'fs0:\\os.efi @1 root=/dev/vda2 "two words"\r\n'
        boot = self.machine({"os.efi": unified_image(*PROFILES), "startup.nsh": script}).boot()
        self.assertEqual(boot.bootargs, "root=/dev/vda2 two words")
        self.assertEqual(boot.variables["StubProfile"], "1")

    def test_the_images_own_wins_under_secure_boot(self):
        files = with_starter(sign(unified_image(*PROFILES)), options="@1 init=/bin/sh", signed=True)
        self.assertEqual(self.machine(files, secure_boot=True).boot().bootargs, "rescue")

    def test_oem_strings_set_the_log_level_and_extend_it(self):
        strings = "type=11,value=io.vestrel.boot.loglevel=debug,value=io.vestrel.stub.kernel-cmdline-extra=extra"
        boot = self.machine({DEFAULT_BOOT_FILE: unified_image((".cmdline", "own"))}, smbios=[strings]).boot()
        self.assertEqual(boot.bootargs, "own extra")
        self.assertIn("No previous initrd registered.", boot.messages)

    def test_only_a_lone_virtio_console_is_named(self):
        files = {DEFAULT_BOOT_FILE: unified_image((".cmdline", "own"))}
        for count, display, expected in [(1, False, "own console=hvc0"), (1, True, "own console=hvc0 console=tty0"),
                                         (2, False, "own")]:
            machine = self.machine(files, display=display, extra=["-device", "virtio-serial-pci"] * count)
            self.assertEqual(machine.boot().bootargs, expected)


class Addons(BootTest):
    def expect_only_the_signed_addon(self, files):
        files["loader/addons/a.addon.efi"] = addon_image((".cmdline", "unsigned"))
        files["loader/addons/b.addon.efi"] = sign(addon_image((".cmdline", "signed"), (".sbat", SBAT)))
        boot = self.machine(files, secure_boot=True).boot()
        self.assertEqual(boot.bootargs, "own signed")
        self.assertEqual(len(boot.messages), 1)
        self.assertRegex(boot.messages[0], r"^Failed to read 'a\.addon\.efi' from .*, ignoring: (Access|Security)")

    def test_the_firmware_refuses_an_unsigned_one(self):
        self.expect_only_the_signed_addon({DEFAULT_BOOT_FILE: sign(unified_image((".cmdline", "own")))})

    def test_shim_refuses_an_unsigned_one(self):
        image = unified_image((".cmdline", "own"), (".sbat", SBAT))
        self.expect_only_the_signed_addon(with_shim(sign(image)))


class Initrd(BootTest):
    def test_drop_ins_follow_the_earlier_loaders_initrd_as_gnu_cpio_reads_them(self):
        info = [(LOADER_GUID, "LoaderFirmwareInfo", utf16("earlier"))]
        files = with_starter(unified_image((".initrd", "own"), (".osrel", "ID=a\n")), initrd=b"early", variables=info)
        drop_ins = [f"{DROP_INS}/{name}" for name in ("b.cred", "a.cred", "C.CRED", "x.raw", "x.confext.raw", "x.txt")]
        drop_ins += ["loader/credentials/g.cred", "loader/extensions/g.raw", "loader/extensions/g.confext.raw"]
        files |= {path: path for path in drop_ins}
        boot = self.machine(files).boot()
        self.assertEqual(boot.variables["LoaderFirmwareInfo"], "earlier")

        initrd = boot.initrd()
        self.assertEqual(initrd[:12], b"early\0\0\0own\0")
        archives = [archive + TRAILER_NAME for archive in initrd[12:].split(TRAILER_NAME)[:-1]]
        listings = [run("cpio", "-itv", input=archive).decode().splitlines() for archive in archives]
        self.assertEqual([f"{line.split()[0]} {line.split()[-1]}" for listing in listings for line in listing[1:]], [
            "dr-x------ .extra/credentials",
            "-r-------- .extra/credentials/C.CRED",
            "-r-------- .extra/credentials/a.cred",
            "-r-------- .extra/credentials/b.cred",
            "dr-x------ .extra/global_credentials",
            "-r-------- .extra/global_credentials/g.cred",
            "dr-xr-xr-x .extra/sysext",
            "-r--r--r-- .extra/sysext/x.raw",
            "dr-xr-xr-x .extra/global_sysext",
            "-r--r--r-- .extra/global_sysext/g.raw",
            "dr-xr-xr-x .extra/confext",
            "-r--r--r-- .extra/confext/x.confext.raw",
            "dr-xr-xr-x .extra/global_confext",
            "-r--r--r-- .extra/global_confext/g.confext.raw",
            "-r--r--r-- .extra/os-release",
            "-r-------- .extra/boot-secret",
        ])
        contents = run("cpio", "-i", "--to-stdout", ".extra/credentials/a.cred", input=archives[0])
        self.assertEqual(contents.decode(), f"{DROP_INS}/a.cred")


class Measurements(BootTest):
    SIDECARS = [
        (DROP_INS, "a.cred", "credentials", 0o500, 0o400, 12, "Credentials initrd"),
        ("loader/credentials", "b.cred", "global_credentials", 0o500, 0o400, 12, "Global credentials initrd"),
        (DROP_INS, "c.raw", "sysext", 0o555, 0o444, 13, "System extension initrd"),
        ("loader/extensions", "d.raw", "global_sysext", 0o555, 0o444, 13, "Global system extension initrd"),
        (DROP_INS, "e.confext.raw", "confext", 0o555, 0o444, 12, "Configuration extension initrd"),
        ("loader/extensions", "f.confext.raw", "global_confext", 0o555, 0o444, 12,
         "Global configuration extension initrd"),
    ]

    def test_the_smbios_extra_is_appended_under_secure_boot_too_and_measured(self):
        files = {DEFAULT_BOOT_FILE: sign(unified_image((".cmdline", "own")))}
        extra = "type=11,value=io.vestrel.stub.kernel-cmdline-extra=extra"
        boot = self.machine(files, secure_boot=True, tpm=True, smbios=[extra]).boot()
        self.assertEqual(boot.bootargs, "own extra")
        self.assertIn(ipl_event(12, utf16("extra"), "extra"), [event for event in boot.event_log() if event.pcr == 12])

    def test_variables_that_an_earlier_boot_left_are_not_believed(self):
        planted = [(LOADER_GUID, name, utf16("planted"), KEPT)
                   for name in ("LoaderPcrSMBIOS", "StubImageIdentifier", "StubPcrKernelParameters")]
        planted.append((LOADER_GUID, "LoaderFeatures", struct.pack("<Q", 0x40), KEPT))
        files = with_starter(sign(unified_image((".cmdline", "own"), (".osrel", "ID=a\n"))),
                             variables=planted, signed=True)
        boot = self.machine(files, secure_boot=True, tpm=True).boot()

        smbios_events = [event for event in boot.event_log() if event.pcr == 1 and event.type == EV_EVENT_TAG]
        self.assertTrue(smbios_events)
        self.assertEqual(boot.variables["LoaderPcrSMBIOS"], "1")
        self.assertEqual(boot.variables["StubImageIdentifier"], "\\" + STARTED_FILE.replace("/", "\\"))
        self.assertNotIn("StubPcrKernelParameters", boot.variables)
        self.assertIn(".extra/boot-secret", [file.name for file in boot.all("initrd-file")])

    def test_a_variable_that_cannot_be_removed_is_measured_on_the_next_boot(self):
        # The first boot plants the variable, through the starter just before the stub. The second shows what a
        # sealed secret meets: nothing of that boot wrote it, it came from an earlier one through the firmware's
        # store, and the stub, started by the firmware alone, still cannot remove it.
        image = sign(unified_image((".cmdline", "own")))
        planted = authenticated(LOADER_GUID, "LoaderPcrSMBIOS", utf16("planted"), KEPT)
        machine = self.machine(with_starter(image, variables=[planted], signed=True), secure_boot=True, tpm=True)
        self.assertTrue(machine.boot().entered_kernel, "the starter's write was refused, or the boot failed")
        machine.disk.put({DEFAULT_BOOT_FILE: image})
        boot = machine.boot()

        description = "planted-variable:LoaderPcrSMBIOS"
        self.assertIn(tagged_event(12, utf16(description), 0x8C6A2F31, description),
                      [event for event in boot.event_log() if event.pcr == 12])
        seen = next(variable for variable in boot.all("variable") if variable.name == "LoaderPcrSMBIOS")
        # Non-volatile, both accesses, time-based authenticated: as planted, and neither removed nor replaced.
        self.assertEqual((seen.value, seen.attributes), ("planted", 0x27))
        self.assertIn("Failed to remove non-volatile LoaderPcrSMBIOS EFI variable from an earlier boot: "
                      "Write protected", boot.messages)

    def test_the_event_log_holds_exactly_what_was_booted(self):
        devicetree = compile_devicetree('/dts-v1/; / { compatible = "vestrel,addon"; };')
        image = unified_image((".initrd", "initrd"), (".osrel", "ID=a\n"), (".cmdline", "own"), (".pcrsig", "{}"),
                              (".profile", "ID=first"), (".profile", "ID=second"))
        files = with_starter(image, options="@1 passed")
        files[f"{DROP_INS}/x.addon.efi"] = addon_image((".cmdline", "addon"), (".dtb", devicetree),
                                                       (".initrd", "more initrd"), (".ucode", "microcode"))
        files |= {f"{folder}/{name}": name for folder, name, *_ in self.SIDECARS}
        baseboard = smbios_structure(2, bytes([1, 2, 0, 0]), "Board maker", "Board")
        oem_strings = smbios_structure(11, bytes([1]), "io.vestrel.stub.kernel-cmdline-extra=extra")

        expected = [tagged_event(12, utf16("1"), 0x13AED6DB, "1")]
        for name, contents in [(".linux", loader()), (".osrel", b"ID=a\n"), (".cmdline", b"own"),
                               (".initrd", b"initrd"), (".profile", b"ID=second")]:
            expected += [ipl_event(11, name.encode() + b"\0", name), ipl_event(11, contents, name)]
        expected += [ipl_event(12, utf16(text), text) for text in ("passed", "addon", "extra")]
        expected += [tagged_event(1, smbios_system(wake_up_type=0), 0xD5CB7CBC, "smbios:type1"),
                     tagged_event(1, baseboard, 0xE0D47BC8, "smbios:type2"),
                     tagged_event(1, oem_strings, 0xC0B3BD23, "smbios:type11"),
                     tagged_event(12, devicetree, 0x6C46F751, "x.addon.efi")]
        expected += [ipl_event(pcr, cpio_archive(directory, directory_mode, file_mode, name, name.encode()), text)
                     for _, name, directory, directory_mode, file_mode, pcr, text in self.SIDECARS]
        expected += [tagged_event(12, b"microcode", 0xDAC08E1A, "x.addon.efi"),
                     tagged_event(12, b"more initrd", 0x49DFFE0F, "x.addon.efi")]

        folder = self.enterContext(scratch_folder())
        structures = [smbios_system(wake_up_type=6), baseboard, oem_strings]
        smbios = [f"file={write(folder / str(index), structure)}" for index, structure in enumerate(structures)]
        boot = self.machine(files, tpm=True, smbios=smbios).boot()

        # The firmware has its own use for PCR 1, with event types that are its own.
        ours = [event for event in boot.event_log()
                if event.pcr in (11, 12, 13) or (event.pcr == 1 and event.type in (EV_EVENT_TAG, EV_IPL))]
        self.assertEqual(ours, expected)
        self.assertEqual(boot.bootargs, "passed addon extra")
        announced = {name: value for name, value in boot.variables.items() if name.startswith(("StubPcr", "LoaderPcr"))}
        self.assertEqual(announced, {
            "LoaderPcrSMBIOS": "1",
            "StubPcrKernelImage": "11",
            "StubPcrKernelParameters": "12",
            "StubPcrInitRDSysExts": "13",
            "StubPcrInitRDConfExts": "12",
        })
