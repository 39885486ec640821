#!/usr/bin/python3
"""An installation as a user makes one: `cmake --install` of the build into a
fresh prefix, then the installed kvhost registers an installed module and runs
a job command with it, and a program of the user's builds against the
installed parser library and reads a datasheet with it. Nothing may reach
back into the build folder.

    install_test.py BUILD_DIR CXX [COMPILE_FLAG...]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
CXX = sys.argv[2] if len(sys.argv) > 2 else ""
CXX_FLAGS = sys.argv[3:]
DATASHEET = os.path.join(ROOT, "sidemodules", "sheetparser", "tests", "data", "datasheet_several_stations.txt")

SHEET_CLIENT = r"""
#include <cstdio>
#include "sidemodules/sheetparser/SheetParser.h"

class Quiet : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t, YString) override {}
};

int main(int argc, char** argv) {
  Quiet callback;
  TNGSFilter sheet(argv[1], FileTypeNGS, &callback);
  if (!sheet.Verify() || !sheet.Parse()) return 1;
  for (int i = 0; i < sheet.GetSize(); ++i) std::printf("%s\n", sheet[i].Name.c_str());
  return 0;
}
"""


def run(args, **kw):
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    env.pop("KV_APP_DIR", None)
    return subprocess.run(args, capture_output=True, text=True, env=env, **kw)


class Installation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kv-install-")
        cls.prefix = os.path.join(cls.folder, "prefix")
        done = run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        with open(os.path.join(BUILD, "lib", "modules.list")) as listed:
            cls.modules = [line.strip() for line in listed if line.strip()]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_every_deliverable_lands_in_the_prefix_layout(self):
        for program in ("kvhost", "ReportShow", "KVSendTo"):
            self.assertTrue(os.access(self.installed("bin", program), os.X_OK), program)
        self.assertTrue(self.modules)
        for module in self.modules:
            self.assertTrue(os.path.isfile(self.installed("lib", "korvel", module)), module)
        self.assertTrue(os.path.isfile(self.installed("lib", "korvel", "modules.list")))
        self.assertTrue(os.path.isfile(self.installed("lib", "libSheetParser.so")))
        self.assertTrue(os.path.isfile(self.installed("include", "korvel", "sidemodules", "sheetparser", "SheetParser.h")))
        for resource in ("reports/report.css", "examples/reports.yff", "rtk.eng"):
            self.assertTrue(os.path.isfile(self.installed("share", "korvel", resource)), resource)
        self.assertEqual(os.path.realpath(self.installed("share", "korvel", "ReportShow")),
                         os.path.realpath(self.installed("bin", "ReportShow")))
        self.assertFalse([name for name in os.listdir(self.installed("lib", "korvel")) if name.startswith("kvtest_")])

    def test_no_installed_program_or_library_looks_into_the_build(self):
        for top, _, names in os.walk(self.prefix):
            for name in names:
                path = os.path.join(top, name)
                if os.path.islink(path) or not (name.endswith(".so") or os.access(path, os.X_OK)):
                    continue
                dynamic = run(["readelf", "-d", path]).stdout
                for line in dynamic.splitlines():
                    if "RUNPATH" in line or "RPATH" in line:
                        self.assertNotIn(BUILD, line, path)
                        self.assertIn("$ORIGIN", line, path)

    def test_the_installed_kvhost_registers_an_installed_module_and_runs_a_job_command(self):
        registry = os.path.join(self.folder, "registry.reg")
        options = os.path.join(self.folder, "options.reg")
        job = os.path.join(self.folder, "job.kvp")
        kvhost = [self.installed("bin", "kvhost"), "--registry", registry, "--options", options, "--quiet"]
        added = run(kvhost + ["reg", "add", self.installed("lib", "korvel", "KVProject.so")])
        self.assertEqual(added.returncode, 0, added.stderr)
        made = run(kvhost + ["project", "new", job, "--point", "INSTALLED1"], cwd=self.folder)
        self.assertEqual(made.returncode, 0, made.stderr)
        dumped = run(kvhost + ["project", "dump", job])
        self.assertEqual(dumped.returncode, 0, dumped.stderr)
        self.assertIn("INSTALLED1", dumped.stdout)

    def test_a_program_builds_against_the_installed_parser_library(self):
        source = os.path.join(self.folder, "sheet_client.cpp")
        program = os.path.join(self.folder, "sheet_client")
        with open(source, "w") as out:
            out.write(SHEET_CLIENT)
        lib = self.installed("lib")
        built = run([CXX, "-std=c++20", *CXX_FLAGS, "-I", self.installed("include", "korvel"), source,
                     "-L", lib, "-Wl,-rpath," + lib, "-lSheetParser", "-o", program])
        self.assertEqual(built.returncode, 0, built.stderr)
        read = run([program, DATASHEET])
        self.assertEqual(read.returncode, 0, read.stderr)
        self.assertGreater(len(read.stdout.split()), 1, read.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
