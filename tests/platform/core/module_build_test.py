"""The modules as the build leaves them, and the check that keeps each to the symbols it has a right to."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ["VESTREL_BUILD"])
CHECK_MODULE = Path(__file__).resolve().parents[3] / "scripts/check-module"

EXPORTS = {
    "amldsi": "",
    "amlhdmi": "",
    "amlvpu": """meson_venc_hdmi_supported_mode meson_venc_hdmi_supported_vic meson_venc_hdmi_venc_repeat
        meson_venc_hdmi_mode_set meson_venc_mipi_dsi_mode_set
        meson_vclk_setup meson_vclk_vic_supported_freq meson_vclk_dmt_supported_freq""",
    "awblender": "",
    "awcvbs": "",
    "awdisplay": "",
    "awdsi": "",
    "awhdmi": "",
    "awrangectl": "",
    "awtiming": """awtiming_of_table awtiming_mode_set awtiming_enable_vblank
        sun4i_dclk_create sun4i_dclk_free sun4i_rgb_init sun4i_lvds_init""",
    "awtimingmux": "awtimingmux_of_table awtimingmux_de_config awtimingmux_set_hdmi_src",
    "dsipanelic": "",
    "hidlink": "hidlink_core_probe hidlink_core_remove hidlink_core_shutdown hidlink_core_pm",
    "hidlink_acpi": "",
    "inputchr": "",
    "mdedid": "",
    "mdedid2": "",
    "mdgcembox": "cmdq_get_mbox_priv cmdq_get_shift_pa",
    "mdhdmi": "",
    "mdhdmi2": "",
    "mdhdmicore": """mdhdmicore_probe mdhdmi_get_ncts mdhdmi_audio_params mdhdmi_audio_get_eld
        mdhdmi_audio_set_plugged_cb mdhdmi_bridge_mode_fixup mdhdmi_bridge_mode_set""",
    "nxplcd": "",
    "softi2c": "i2c_bit_add_bus i2c_bit_add_numbered_bus i2c_bit_algo",
}


def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def defined_symbols(file, visibility):
    symbols = output_of("llvm-nm-19", "--format=just-symbols", "--defined-only", visibility, file).split()
    return [symbol for symbol in symbols if not symbol.startswith("__odr_asan")]


class Modules(unittest.TestCase):
    def test_each_is_built_for_both_machines_and_exports_only_its_interface(self):
        for name, exports in EXPORTS.items():
            with self.subTest(name):
                expected = ["this_module", *exports.split()]
                relocatable = BUILD / f"modules/aarch64/{name}.o"
                self.assertRegex(output_of("llvm-readelf-19", "-h", relocatable), r"Type: +REL .*\n +Machine: +AArch64")
                self.assertCountEqual(defined_symbols(relocatable, "--extern-only"), expected)
                self.assertCountEqual(defined_symbols(BUILD / f"modules/host/{name}.so", "--dynamic"), expected)

    def test_the_build_refuses_a_symbol_that_is_not_offered(self):
        softi2c = f"{BUILD}/modules/host/softi2c.so"
        export = 'extern "C" void i2c_bit_add_bus(); auto needed = i2c_bit_add_bus;'
        cases = [
            ("namespace vestrel::kernel { void yield(); auto needed = yield; }", [], None),
            ("namespace vestrel::kernel::host { void settle(); auto needed = settle; }", [], "needs .*host::settle"),
            ('extern "C" void abort(); auto needed = abort;', [], "needs abort"),
            (export, [], "needs i2c_bit_add_bus"),
            (export, ["--uses", f"{softi2c}="], None),
            (export, ["--uses", f"{softi2c}=BITS"], "from the namespace BITS, which it does not import"),
            (export, ["--uses", f"{softi2c}=BITS", "--imports", "BITS"], None),
        ]
        module = Path(self.enterContext(tempfile.TemporaryDirectory()), "sample.o")
        for source, options, complaint in cases:
            with self.subTest(source=source, options=options):
                subprocess.run(["clang++-19", "-c", "-xc++", "-", "-o", module], input=source.encode(), check=True)
                command = [sys.executable, CHECK_MODULE, module, "--layer", BUILD / "lib/libkernel.so", *options]
                run = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(run.returncode, 1 if complaint else 0, run.stderr)
                self.assertRegex(run.stderr, complaint or "^$")
