"""What one boot showed: the probe's report, and what it points at in the stopped machine's memory."""

import json
import re
from types import SimpleNamespace

from .event_log import parse_event_log, parse_events

FIELD = re.compile(r' (\S+?)=("(?:[^"\\]|\\.)*"|\S+)')


def _parse_value(text):
    if text.startswith('"'):
        return json.loads(text)
    return bytes.fromhex(text[1:-1]) if text.startswith("<") else int(text, 0)


class Screen:
    def __init__(self, ppm):
        header = re.match(rb"P6\s(\d+)\s(\d+)\s255\s", ppm)
        self.width, self.height = int(header[1]), int(header[2])
        self._pixels = ppm[header.end():]

    def pixel(self, x, y):
        """(red, green, blue)"""
        start = 3 * (y * self.width + x)
        return tuple(self._pixels[start:start + 3])


class Boot:
    """The report's lines are "probe: TOPIC name=value ..."; tests/qemu/probe says which there are.

    The methods that read memory or the screen work only until the machine boots again.
    """

    def __init__(self, machine):
        self._machine = machine
        self.log = machine.serial_log()
        self._lines = [
            (topic, {name: _parse_value(value) for name, value in FIELD.findall(fields)})
            for topic, fields in re.findall(r"probe: (\S+)(.*)\n", self.log)
        ]

    def all(self, topic):
        """Every line of a topic, with its fields as attributes."""
        return [SimpleNamespace(**fields) for name, fields in self._lines if name == topic]

    def one(self, topic):
        lines = self.all(topic)
        assert len(lines) == 1, f'the report has {len(lines)} "{topic}" lines'
        return lines[0]

    @property
    def entered_kernel(self):
        return bool(self.all("done"))

    @property
    def messages(self):
        """The lines that the stub and the loader printed, the stub's without their source location."""
        found = re.findall(r"(?:(?=EFI stub: )|\S+\.(?:cpp|h):\d+@\S+: )(.*)", self.log)
        return [line.rstrip() for line in found]

    @property
    def chosen(self):
        """The properties of /chosen. "bootargs" is text, and numbers are bytes."""
        self.one("done")
        return {name: value for line in self.all("chosen") for name, value in vars(line).items()}

    @property
    def bootargs(self):
        return self.chosen.get("bootargs")

    @property
    def variables(self):
        """The loader vendor's variables: text where the value is a UTF-16 string, and otherwise bytes."""
        self.one("done")
        return {line.name: line.value for line in self.all("variable")}

    def _read(self, topic):
        line = self.one(topic)
        return self._machine.read_memory(line.address, line.size)

    def initrd(self):
        return self._read("initrd")

    def devicetree(self):
        return self._machine.read_memory(self.one("entry").x0, self.one("devicetree").size)

    def event_log(self):
        """The Events of the log that the loader copied for the kernel."""
        return parse_event_log(self._read("event-log"))[1]

    def final_events(self):
        """The Events that the firmware recorded after that copy was made."""
        digest_sizes = parse_event_log(self._read("event-log"))[0]
        table = self.one("final-events")
        return parse_events(self._machine.read_memory(table.address, 64 << 10), digest_sizes, table.count)

    def screen(self):
        return Screen(self._machine.dump_screen())
