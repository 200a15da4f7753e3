"""The base of the boot tests."""

import sys
import unittest

from .machine import Machine
from .tools import scratch_folder


class BootTest(unittest.TestCase):
    maxDiff = None

    def machine(self, files, **options):
        """A Machine that lasts as long as the test."""
        machine = self.enterContext(Machine(self.enterContext(scratch_folder()), files, **options))
        # CTest shows a test's output only when it fails.
        self.addCleanup(lambda: print(f"--- serial log ---\n{machine.serial_log()}", file=sys.stderr))
        return machine
