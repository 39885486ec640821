#!/usr/bin/python3
"""The demo's DOP check, run as the demo runs it: the dump of a processed
job of the sample pair (its vector's HDOP and VDOP as stored, its points)
against numpy's recomputation from samples/gnss."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "dops_demo_check.py")
GNSS = os.path.join(ROOT, "samples", "gnss")
PYTHON = "/usr/bin/python3"  # Debian's, with numpy

POINTS = ("Point\t0759\tWGS84 X -3976219.5082 Y 3382372.5671 Z 3652512.9849 m\n"
          "Point\t3040\tWGS84 X -3978242.2781 Y 3382841.1951 Z 3649902.6953 m\n")
VECTOR = ("StaticVector\t\tfrom 0759\tto 3040\tdX -2022.7699 m\tdY 468.6280 m\tdZ -2610.2896 m\t"
          "solution type 12%s\n")
STORED = "\tHDOP 1.1562230587005615\tVDOP 1.985951542854309"


class DopDemoCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.folder.name, name)
        with open(self.path("results-check.txt"), "w", encoding="utf-8") as f:
            f.write("satellite positions: checked\n")

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, vector_values):
        with open(self.path("dump.txt"), "w", encoding="utf-8") as f:
            f.write("Kind\tKorvel Tools Job\n" + POINTS + VECTOR % vector_values)
        done = subprocess.run([PYTHON, SCRIPT, "--dump", self.path("dump.txt"), "--rinex-dir", GNSS, "--mask", "15",
                               "--tsv", self.path("dops.tsv"), "--check", self.path("results-check.txt")],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def test_the_stored_dops_agree_and_are_written_and_appended(self):
        code, output = self.run_check(STORED)
        self.assertEqual(code, 0, output)
        with open(self.path("dops.tsv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "observation\tcommon epochs\tweight s\tHDOP\tVDOP\n"
                                       "0759-3040\t12\t30.000\t1.15622306\t1.98595154\n")
        with open(self.path("results-check.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "satellite positions: checked", "the earlier check stays")
        self.assertIn("agree within 1e-6 relative", lines[1])

    def test_a_value_off_by_ten_millionths_fails(self):
        code, output = self.run_check("\tHDOP 1.15623462\tVDOP 1.985951542854309")
        self.assertNotEqual(code, 0)
        self.assertIn("mean HDOP", output)

    def test_a_vector_without_dops_fails(self):
        code, output = self.run_check("")
        self.assertNotEqual(code, 0)
        self.assertIn("holds no DOPs", output)


if __name__ == "__main__":
    unittest.main()
