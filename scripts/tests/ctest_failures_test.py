#!/usr/bin/python3
"""The failure summary at the end of `make test`, over real ctest runs of small
test lists made here, with the report options the Makefile gives ctest: each
failed entry (a failure, a timeout) is named at the end with the last lines
of its output, a passing one is not, and a run that failed without a failed
entry to name (ctest's own error, no report at all) still fails."""
import pathlib
import re
import shlex
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SUMMARY = ROOT / "scripts" / "ctest_failures.py"


def report_options():
    """The Makefile's CTEST_REPORT, so the options tried here are the ones CI uses."""
    m = re.search(r"^CTEST_REPORT = (.*)$", (ROOT / "Makefile").read_text(), re.M)
    return shlex.split(m.group(1))


PY = "/usr/bin/python3"
PASSES = f'add_test(Passes {PY} -c "print(\'quiet pass\')")\n'
FAILS = (f'add_test(FailsLoudly {PY} -c "[print(\'line\', i) for i in range(200)]; '
         f'raise SystemExit(3)")\n')
# Its timeout is far longer than a loaded machine takes to start Python and
# print "waiting"; it sleeps far longer still, so that only the timeout ends it.
TIMES_OUT = (f'add_test(TimesOut {PY} -c "import time; print(\'waiting\', flush=True); time.sleep(3600)")\n'
             'set_tests_properties(TimesOut PROPERTIES TIMEOUT 20)\n')


def ctest_run(folder, tests):
    (folder / "CTestTestfile.cmake").write_text(tests)
    run = subprocess.run(["ctest", *report_options()], cwd=folder, capture_output=True, text=True, timeout=120)
    (folder / "ctest-status").write_text(f"{run.returncode}\n")


def summarise(*folders):
    run = subprocess.run([PY, str(SUMMARY), *map(str, folders)], capture_output=True, text=True,
                         timeout=60, env={"CTEST_TAIL_LINES": "60"})
    return run.returncode, run.stdout


class FailureSummary(unittest.TestCase):
    def test_failed_entries_are_named_last_with_their_output_tail(self):
        with tempfile.TemporaryDirectory() as tmp:
            mixed, clean = pathlib.Path(tmp, "mixed"), pathlib.Path(tmp, "clean")
            mixed.mkdir()
            clean.mkdir()
            ctest_run(mixed, PASSES + FAILS + TIMES_OUT)
            ctest_run(clean, PASSES)
            code, out = summarise(mixed, clean)
        self.assertEqual(code, 1, out)
        last = out.rstrip("\n").split("\n")[-1]
        self.assertEqual(last, f"Failed entries: {mixed}: FailsLoudly; {mixed}: TimesOut")
        self.assertIn("line 199", out)
        self.assertIn("line 140", out)
        self.assertNotIn("line 139\n", out)
        self.assertIn("waiting", out)
        self.assertNotIn("quiet pass", out)
        self.assertIn(f"==== {clean}: all 1 entries passed or were skipped ====", out)

    def test_a_long_output_line_is_cut_to_its_first_400_characters(self):
        # One line of 1,000 letters of several scripts (each a character,
        # whatever its bytes), between two short ones.
        letters = "aÄ测ש" * 250
        fails = (f'add_test(FailsLong {PY} -c "print(\'before\'); print(\'{letters}\'); print(\'after\'); '
                 f'raise SystemExit(1)")\n')
        with tempfile.TemporaryDirectory() as tmp:
            folder = pathlib.Path(tmp)
            ctest_run(folder, fails)
            code, out = summarise(folder)
        self.assertEqual(code, 1, out)
        lines = out.split("\n")
        shown = [line for line in lines if line.startswith("aÄ")]
        self.assertEqual([(len(line), line[-6:]) for line in shown], [(406, " [...]")],
                         "the long line is shown as its first 400 letters and ' [...]'")
        self.assertEqual(shown[0], letters[:400] + " [...]")
        self.assertEqual(lines[lines.index(shown[0]) - 1:lines.index(shown[0]) + 2], ["before", shown[0], "after"])

    def test_a_run_without_a_failure_to_name_passes_only_when_ctest_did(self):
        cases = [
            # (what is in the folder, exit code, what the summary says)
            ("a clean run", "ctest", 0, "all 1 entries passed"),
            ("ctest's own failure", "status 8", 1, "ctest exited 8 and its report names no failed entry"),
            ("nothing at all", "", 1, "ctest did not run"),
            ("a status without a report", "status only", 1, "wrote no ctest-junit.xml"),
            # ctest ended before it could say how (killed, or its shell went).
            ("a report without a status", "report only", 1,
             "ctest wrote no exit status and its report names no failed entry"),
        ]
        for name, setup, expected_code, expected_text in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                folder = pathlib.Path(tmp)
                if setup in ("ctest", "status 8", "report only"):
                    ctest_run(folder, PASSES)
                if setup == "status 8":
                    (folder / "ctest-status").write_text("8\n")
                if setup == "report only":
                    (folder / "ctest-status").unlink()
                if setup == "status only":
                    (folder / "ctest-status").write_text("0\n")
                code, out = summarise(folder)
                self.assertEqual(code, expected_code, out)
                self.assertIn(expected_text, out)


if __name__ == "__main__":
    unittest.main()
