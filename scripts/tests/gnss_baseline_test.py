#!/usr/bin/python3
"""The demo's baseline check, run as the demo runs it: an exported job's
vector 0759->3040 against rnx2rtkp's solution of the sample pair
(testdata/gnss/baseline/README.md says how the files were made)."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "gnss_baseline.py")
DATA = os.path.join(ROOT, "testdata", "gnss", "baseline")
EXPORTED = os.path.join(DATA, "exported-0759-3040.xml")
TOOL = os.path.join(DATA, "rnx2rtkp-static-0759-3040.pos")
EXPORTED_VECTOR = (-2022.7698999999, 468.62799999999, -2610.2896000000001)
SAMPLE_SURVEY = os.path.join(ROOT, "samples", "survey-0759-3040.xml")


def exported_text():
    with open(EXPORTED, encoding="utf-16") as stream:
        return stream.read()


class BaselineCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.folder.name, "baseline.txt")

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, xml_path, *more):
        done = subprocess.run([sys.executable, SCRIPT, "--xml", xml_path, "--pos", TOOL, "--base", "0759",
                               "--rover", "3040", "--out", self.out, *more], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def exported_with(self, old, new):
        text = exported_text()
        self.assertIn(old, text)
        path = os.path.join(self.folder.name, "changed.xml")
        with open(path, "w", encoding="utf-16", newline="") as stream:
            stream.write(text.replace(old, new))
        return path

    def test_the_exported_vector_agrees_with_the_tool_and_the_table_is_written(self):
        code, output = self.run_check(EXPORTED)
        self.assertEqual(code, 0, output)
        with open(self.out, encoding="utf-8") as stream:
            table = stream.read()
        self.assertIn("agrees within 1 mm, same fix status", table)
        self.assertRegex(table, r"exported job +-3196\.1393 +953\.6739 +4\.6483 +3335\.3893 +fixed")
        self.assertRegex(table, r"difference \(mm\)( +0\.0){4} +same")
        self.assertIn("the base occupation (Base='5') is no element of the file", table)

    def exported_moved(self, metres, axis):
        """The exported file with its vector's end moved along the base's
        local north or up axis (its latitude and longitude by GeographicLib's
        CartConvert)."""
        lat, lon = math.radians(35.16087503880), math.radians(139.61383725278)
        unit = {"north": (-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)),
                "up": (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))}[axis]
        moved = [v + metres * u for v, u in zip(EXPORTED_VECTOR, unit)]
        old = "DX='-2022.7698999999' DY='468.62799999999' DZ='-2610.2896000000001'"
        return self.exported_with(old, "DX='%.6f' DY='%.6f' DZ='%.6f'" % tuple(moved))

    def test_a_difference_above_one_millimetre_or_another_status_fails(self):
        cases = [
            (lambda: self.exported_moved(0.0009, "up"), 0, "agrees within 1 mm"),
            (lambda: self.exported_moved(-0.0011, "up"), 1, "dU differs by 1.1 mm"),
            (lambda: self.exported_moved(0.0011, "north"), 1, "dN differs by 1.1 mm"),
            (lambda: self.exported_with("SolutionType='fixed,L1L2'", "SolutionType='float,L1L2'"), 1,
             "the job's vector is float, rnx2rtkp's fixed"),
            (lambda: self.exported_with("SolutionType='fixed,L1L2'", "Epochs='0'"), 1,
             "the job's vector is not solved, rnx2rtkp's fixed"),
        ]
        for make, expected, said in cases:
            with self.subTest(said=said):
                code, output = self.run_check(make())
                self.assertEqual(code, expected, output)
                self.assertIn(said, output)

    def test_a_vector_whose_base_occupation_is_written_is_found_through_it(self):
        # The sample survey's base occupation is an element of its own and
        # its points are geodetic; its vector is an invented one.
        code, output = self.run_check(SAMPLE_SURVEY)
        self.assertEqual(code, 1, output)
        self.assertIn("GPS element 30", output)
        self.assertNotIn("note:", output)
        self.assertIn("dE differs by 119.5 mm", output)

    def test_a_job_whose_vector_is_not_exported_is_judged_by_its_points_and_its_solution_type(self):
        start = exported_text().index("<GPS ")
        end = exported_text().index("/>", start) + 2
        without_vector = self.exported_with(exported_text()[start:end], "")
        code, output = self.run_check(without_vector, "--solution-type", "12")
        self.assertEqual(code, 0, output)
        self.assertIn("point 3040 less point 0759; status from the job's solution type 12", output)
        self.assertRegex(output, r"exported job +-3196\.1393 +953\.6739 +4\.6483 +3335\.3893 +fixed")
        code, output = self.run_check(without_vector, "--solution-type", "4")
        self.assertEqual(code, 1, output)
        self.assertIn("the job's vector is float, rnx2rtkp's fixed", output)
        moved = self.exported_with("Name='3040' X='-3978242.2780999998'", "Name='3040' X='-3978242.2800'")
        code, output = self.run_check(moved, "--solution-type", "12")
        self.assertEqual(code, 1, output)
        self.assertIn("differs by", output)

    def test_a_job_without_the_vector_is_refused(self):
        start = exported_text().index("<GPS ")
        end = exported_text().index("/>", start) + 2
        code, output = self.run_check(self.exported_with(exported_text()[start:end], ""))
        self.assertEqual(code, 2, output)
        self.assertIn("0 GPS vectors from 0759 to 3040, not one", output)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
