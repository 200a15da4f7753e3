"""A QEMU machine whose disk, variable store and TPM last from one boot to the next."""

import json
import queue
import re
import socket
import subprocess
import threading
import time
from contextlib import ExitStack, contextmanager
from pathlib import Path

from .disk import Disk
from .report import Boot
from .tools import run, write

EDK2 = "EDK2"
UBOOT = "U-Boot"

EDK2_FOLDER = Path("/usr/share/AAVMF")
UBOOT_IMAGE = Path("/usr/lib/u-boot/qemu_arm64/u-boot.bin")

# A boot takes a few seconds. The limit is for a machine that runs many at once.
TIME_LIMIT_SECONDS = 240
POLL_SECONDS = 0.05

# After any of these the probe will never run.
DEAD_ENDS = r"Synchronous Exception|\"Synchronous Abort\"|BdsDxe: failed to start|No bootable option|halting\.|\n=> "
TERMINAL_CODES = r"\x1b(\[[0-9;=?]*[A-Za-z]|[78])|\r"


@contextmanager
def _background(command, **options):
    with subprocess.Popen([str(word) for word in command], **options) as process:
        try:
            yield process
        finally:
            process.kill()


class Monitor:
    """QEMU's machine protocol, on its standard input and output."""

    def __init__(self, process):
        self._process = process
        self._answers = queue.Queue()
        self.powered_off = threading.Event()
        threading.Thread(target=self._listen, daemon=True).start()
        self.execute("qmp_capabilities")

    def _listen(self):
        for message in map(json.loads, self._process.stdout):
            if message.get("event") == "SHUTDOWN":
                self.powered_off.set()
            elif "return" in message or "error" in message:
                self._answers.put(message)
        self._answers.put({"error": "QEMU has ended"})

    def execute(self, command, **arguments):
        self._process.stdin.write(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        self._process.stdin.flush()
        answer = self._answers.get(timeout=TIME_LIMIT_SECONDS)
        if "error" in answer:
            raise RuntimeError(f"{command}: {answer['error']}")


class Machine:
    """Use it in a `with` statement. `files` go on the EFI system partition; None means no disk at all.

    `rng` may be bytes, which the generator then repeats. `devicetree` has EDK2 offer a devicetree in place
    of ACPI. Each of `smbios` is one value of QEMU's -smbios, and `extra` is any other arguments.
    """

    def __init__(self, folder, files, *, firmware=EDK2, secure_boot=False, tpm=False, rng=True, display=False,
                 devicetree=False, smbios=(), memory_mib=512, extra=()):
        self.folder = folder
        self.disk = None if files is None else Disk(folder / "disk", files)
        self._has_tpm = tpm
        self._running = ExitStack()
        self._monitor = None

        self._arguments = ["-M", "virt,acpi=off" if devicetree else "virt", "-cpu", "cortex-a72", "-m", memory_mib]
        self._arguments += self._edk2_arguments(secure_boot) if firmware == EDK2 else ["-bios", UBOOT_IMAGE]
        if self.disk:
            self._arguments += ["-drive", f"if=none,id=disk,format=raw,cache=unsafe,file={self.disk.path}",
                                "-device", "virtio-blk-pci,drive=disk,bootindex=0"]
        if isinstance(rng, bytes):
            source = write(folder / "entropy", rng * (1 << 16))
            self._arguments += ["-object", f"rng-random,id=entropy,filename={source}",
                                "-device", "virtio-rng-pci,rng=entropy"]
        elif rng:
            self._arguments += ["-device", "virtio-rng-pci"]
        if display:
            self._arguments += ["-device", "ramfb"]
        for structure in smbios:
            self._arguments += ["-smbios", structure]
        self._arguments += extra

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._running.close()

    def _edk2_arguments(self, secure_boot):
        flavour = ".snakeoil" if secure_boot else ""
        run("cp", "--sparse=always", EDK2_FOLDER / f"AAVMF_VARS{flavour}.fd", self.folder / "variables")
        return ["-boot", "menu=on,splash-time=0",
                "-drive", f"if=pflash,format=raw,readonly=on,file={EDK2_FOLDER / f'AAVMF_CODE{flavour}.fd'}",
                "-drive", f"if=pflash,format=raw,cache=unsafe,file={self.folder / 'variables'}"]

    def _start_tpm(self):
        """Returns QEMU's end of a connection that exists from the start, so either side may be up first."""
        qemu_end, tpm_end = socket.socketpair()
        self._running.enter_context(qemu_end)
        with tpm_end:
            self._running.enter_context(_background(
                ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={self.folder}",
                 "--ctrl", f"type=unixio,clientfd={tpm_end.fileno()}"],
                pass_fds=[tpm_end.fileno()], stderr=subprocess.DEVNULL))
        return qemu_end.fileno()

    def _start_qemu(self):
        command = ["qemu-system-aarch64", "-nodefaults", "-display", "none", "-no-shutdown", "-no-reboot", "-S",
                   "-qmp", "stdio", "-serial", f"file:{self.folder / 'serial'}", *self._arguments]
        inherited = []
        if self._has_tpm:
            inherited = [self._start_tpm()]
            command += ["-chardev", f"socket,id=tpm,fd={inherited[0]}",
                        "-tpmdev", "emulator,id=tpm,chardev=tpm", "-device", "tpm-tis-device,tpmdev=tpm"]
        return self._running.enter_context(
            _background(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, pass_fds=inherited))

    def boot(self, until=None, time_limit=TIME_LIMIT_SECONDS):
        """Runs until the machine powers off, or until its serial log matches the pattern `until`.

        The machine then stands still, so that its memory and screen can be read, until the next boot.
        """
        self._running.close()
        (self.folder / "serial").write_bytes(b"")
        qemu = self._start_qemu()
        self._monitor = Monitor(qemu)
        self._monitor.execute("cont")

        deadline = time.monotonic() + time_limit
        while not self._monitor.powered_off.wait(POLL_SECONDS):
            log = self.serial_log()
            if until and re.search(until, log):
                break
            if dead_end := re.search(DEAD_ENDS, log):
                raise AssertionError(f"the boot came to a dead end: {dead_end[0].strip()}")
            if qemu.poll() is not None:
                raise AssertionError(f"QEMU ended with status {qemu.returncode}")
            if time.monotonic() > deadline:
                raise AssertionError(f"the boot did not get to its end in {time_limit} seconds")
        self._monitor.execute("stop")
        return Boot(self)

    def serial_log(self):
        """Of the latest boot, as plain text."""
        path = self.folder / "serial"
        return re.sub(TERMINAL_CODES, "", path.read_bytes().decode(errors="replace")) if path.exists() else ""

    def read_memory(self, address, size):
        self._monitor.execute("pmemsave", val=address, size=size, filename=str(self.folder / "dump"))
        return (self.folder / "dump").read_bytes()

    def dump_screen(self):
        """The screen as a binary PPM file."""
        self._monitor.execute("screendump", filename=str(self.folder / "dump"))
        return (self.folder / "dump").read_bytes()
