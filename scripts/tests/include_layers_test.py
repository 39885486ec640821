#!/usr/bin/python3
"""The include-layer check run over small trees made here: each planted
include that breaks a layer or reaches into another folder's inner header
fails the check and is named with its file and line; the allowed ones pass."""
import pathlib
import subprocess
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parent.parent / "check_include_layers.py"

RULES = """\
# A small tree's rules.
subsystem alpha
subsystem beta
subsystem side/gamma
shell modules/Alpha alpha
public alpha/Alpha.h  the alpha module's ids
public beta/Beta.h  the beta library's face
test-public beta/tests/beta_fixture.h  a fixture for the tests of beta's users
allow tools/probe beta/inner/deep.h  the probe reads beta's inner state
"""

# Every file of the clean tree, with what it includes.
CLEAN = {
    "platform/com/com.h": [],
    "platform/ui/ui.h": ["platform/com/com.h"],
    "framework/module/module.h": ["platform/ui/ui.h"],
    "alpha/Alpha.h": ["alpha/inner/ids.h"],
    "alpha/inner/ids.h": ["platform/com/com.h"],
    "alpha/inner/work.cpp": ["alpha/inner/ids.h", "framework/module/module.h", "beta/Beta.h"],
    "alpha/tests/work_test.cpp": ["alpha/inner/ids.h", "beta/tests/beta_fixture.h"],
    "beta/Beta.h": [],
    "beta/inner/deep.h": [],
    "beta/tests/beta_fixture.h": ["beta/inner/deep.h"],
    "side/gamma/gamma.cpp": ["alpha/Alpha.h"],
    "modules/Alpha/alpha_module.cpp": ["alpha/inner/work.h", "alpha/Alpha.h"],
    "modules/Alpha/include/alpha_exports.h": [],
    "tools/host/main.cpp": ["alpha/Alpha.h", "tools/host/job.h", "platform/com/com.h"],
    "tools/host/job.h": [],
    "tools/probe/probe.cpp": ["beta/inner/deep.h"],
    "bench/bench_alpha.cpp": ["alpha/inner/ids.h", "tools/host/job.h"],
}


def make_tree(folder, files, rules=RULES):
    for path, includes in files.items():
        target = folder / path
        target.parent.mkdir(parents=True, exist_ok=True)
        lines = ["// a file of the test tree", "#include <vector>"]
        lines += [f'#include "{header}"' for header in includes]
        target.write_text("\n".join(lines) + "\n")
    (folder / "alpha/inner/work.h").write_text("#pragma once\n")
    (folder / "rules.txt").write_text(rules)


def run_check(folder):
    run = subprocess.run(["/usr/bin/python3", str(CHECK), str(folder), f"--rules={folder / 'rules.txt'}"],
                         capture_output=True, text=True, timeout=60)
    return run.returncode, run.stdout


class IncludeLayersTest(unittest.TestCase):
    def check_tree(self, extra=None, rules=RULES):
        files = dict(CLEAN)
        for path, includes in (extra or {}).items():
            files[path] = files.get(path, []) + includes
        with tempfile.TemporaryDirectory() as name:
            folder = pathlib.Path(name)
            make_tree(folder, files, rules)
            return run_check(folder)

    def test_the_clean_tree_passes(self):
        code, out = self.check_tree()
        self.assertEqual(code, 0, out)
        self.assertIn("0 includes break the layers", out)

    def test_each_planted_violation_fails_and_is_named(self):
        cases = [
            # (file, planted include, what the check says)
            ("alpha/inner/work.cpp", "beta/inner/deep.h", "an inner header of beta"),
            ("side/gamma/gamma.cpp", "alpha/inner/ids.h", "an inner header of alpha"),
            ("alpha/inner/work.cpp", "tools/host/job.h", "includes upward (subsystem -> tool)"),
            ("alpha/inner/work.cpp", "modules/Alpha/include/alpha_exports.h", "includes upward (subsystem -> module)"),
            ("platform/ui/ui.h", "framework/module/module.h", "includes upward (platform -> framework)"),
            ("framework/module/module.h", "alpha/Alpha.h", "includes upward (framework -> subsystem)"),
            ("tools/host/main.cpp", "alpha/inner/ids.h", "an inner header of alpha"),
            ("tools/host/main.cpp", "modules/Alpha/include/alpha_exports.h", "an inner header of modules/Alpha"),
            ("tools/probe/probe.cpp", "tools/host/job.h", "an inner header of tools/host"),
            # a test helper is public to tests only
            ("alpha/inner/work.cpp", "beta/tests/beta_fixture.h", "an inner header of beta"),
            # the exception names one header, not the whole subsystem
            ("tools/probe/probe.cpp", "beta/inner/other.h", "an inner header of beta"),
            ("tools/probe/probe.cpp", "beta/Beta.h", None),
        ]
        for source, header, said in cases:
            with self.subTest(source=source, header=header):
                code, out = self.check_tree({source: [header]})
                if said is None:
                    self.assertEqual(code, 0, out)
                    continue
                self.assertEqual(code, 1, out)
                line = len(CLEAN.get(source, [])) + 3
                self.assertIn(f"{source}:{line}: {header}: {said}", out)
                self.assertIn("1 includes break the layers", out)

    def test_a_module_shell_reaches_only_into_its_own_subsystems(self):
        code, out = self.check_tree({"modules/Alpha/alpha_module.cpp": ["beta/inner/deep.h"]})
        self.assertEqual(code, 1, out)
        self.assertIn("an inner header of beta", out)

    def test_a_source_in_no_layer_fails(self):
        code, out = self.check_tree({"delta/lost.cpp": []})
        self.assertEqual(code, 1, out)
        self.assertIn("delta/lost.cpp: in no layer", out)

    def test_rules_that_name_missing_files_or_give_no_reason_fail(self):
        for rule, said in [("public alpha/Gone.h  a header that went", "alpha/Gone.h does not exist"),
                           ("public alpha/Alpha.h", "not a rule (or no reason given)"),
                           ("allow tools/probe beta/Gone.h  gone", "beta/Gone.h does not exist")]:
            with self.subTest(rule=rule):
                code, out = self.check_tree(rules=RULES + rule + "\n")
                self.assertEqual(code, 1, out)
                self.assertIn(said, out)


if __name__ == "__main__":
    unittest.main()
