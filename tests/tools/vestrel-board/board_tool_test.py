"""What vestrel-board says when it cannot run a board, tried on a copy of the build that a test may damage."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ["VESTREL_BUILD"])
BOARD_SOURCES = Path(__file__).resolve().parents[3] / "sim/boards"


class BoardTool(unittest.TestCase):
    def setUp(self):
        self.copy = Path(self.enterContext(tempfile.TemporaryDirectory()))
        # The tool finds boards and modules beside the libraries that it runs on.
        for folder in ["lib", "boards", "modules"]:
            shutil.copytree(BUILD / folder, self.copy / folder)

    def run_tool(self, *arguments):
        environment = os.environ | {"LD_LIBRARY_PATH": str(self.copy / "lib")}
        return subprocess.run([BUILD / "bin/vestrel-board", *arguments], capture_output=True, text=True, env=environment)

    def assert_refused(self, board, reason):
        run = self.run_tool(board)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (1, "", f"vestrel-board: {reason}\n"))

    def test_lists_every_board(self):
        self.assertCountEqual(self.run_tool("--list").stdout.splitlines(), [s.stem for s in BOARD_SOURCES.glob("*.dts")])

    def test_explains_itself_and_refuses_bad_usage(self):
        helped = self.run_tool("--help")
        self.assertEqual(helped.returncode, 0)
        self.assertTrue(helped.stdout.startswith("usage: vestrel-board BOARD\n"))
        for arguments in [(), ("--bogus",), ("i2c-bitbang", "mt8196-gce")]:
            run = self.run_tool(*arguments)
            self.assertEqual((run.returncode, run.stdout, run.stderr), (2, "", helped.stdout))

    def test_refuses_an_unknown_board_a_malformed_devicetree_and_a_missing_module(self):
        self.assert_refused("toaster", "there is no board named toaster")

        blob = self.copy / "boards/i2c-bitbang.dtb"
        sound = blob.read_bytes()
        root = int.from_bytes(sound[8:12])
        end_token = (9).to_bytes(4)
        for damaged in [sound[:-40], sound[:root] + end_token + sound[root + 4 :]]:
            blob.write_bytes(damaged)
            self.assert_refused("i2c-bitbang", "the devicetree of i2c-bitbang is missing or malformed")

        (self.copy / "modules/host/mdgcembox.so").unlink()
        self.assert_refused("mt8196-gce", "the module mdgcembox is missing or cannot be loaded")

    def test_fails_when_a_device_does_not_bind(self):
        subprocess.run(["fdtput", "-d", self.copy / "boards/mt8196-gce.dtb", "/mailbox@30140000", "clocks"], check=True)
        run = self.run_tool("mt8196-gce")
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stdout, r"30140000.mailbox +not bound: -ENOENT")
        self.assertRegex(run.stdout, r"Rule broken: unexpected message: .*failed to get gce1 clock")
