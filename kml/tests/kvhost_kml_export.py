#!/usr/bin/env python3
"""The KML export filters as a user runs them: kvhost registers the built
KmlCmd module (with the job and exchange modules), imports the sample survey
and exports it through "Korvel.KmlMapExport" and "Korvel.KmlExport". Each
export must end well (its one warning says the survey leaves seven points
unplaced) and leave a KML file that xmllint finds well formed
and that names its writer's view, so a module whose map filter lost its
writer fails here. The two filters share their name, so kvhost's log names
each export by the ProgID it was asked for by; its progress (standard error
is no terminal here: a line per tenth) ends at 100 % when the export ends
well, though the map writer's last report is 79 %.

usage: kvhost_kml_export.py BUILD_DIR SAMPLE_XML"""
import os
import subprocess
import sys
import tempfile

BUILD, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
KVHOST = os.path.join(BUILD, "bin", "kvhost")
MODULES = ["KVProject.so", "VumoData.so", "KmlCmd.so"]


def run(work, *args, quiet=True, warning=None):
    """kvhost with the arguments; it must end well, with exit code 3 and
    the one warning that holds `warning` when that is given."""
    done = subprocess.run([KVHOST, "--registry", os.path.join(work, "registry.reg"), "--options",
                           os.path.join(work, "options.reg"), *(["--quiet"] if quiet else []), *args],
                          cwd=work, capture_output=True, text=True, env=dict(os.environ, KV_USER_DIR=work + "/"))
    warnings = [line for line in done.stderr.splitlines() if line.startswith("kvhost: warning: ")]
    expected = done.returncode == 3 and len(warnings) == 1 and warning in warnings[0] if warning else \
        done.returncode == 0
    if not expected:
        sys.exit(f"kvhost {' '.join(args)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def main():
    for tool in [KVHOST] + [os.path.join(BUILD, "lib", m) for m in MODULES]:
        if not os.path.exists(tool):
            sys.exit(f"kvhost_kml_export: {tool} is missing: build it first")
    with tempfile.TemporaryDirectory() as work:
        for module in MODULES:
            run(work, "reg", "add", os.path.join(BUILD, "lib", module))
        run(work, "import", "--filter", "Korvel.ExchangeXMLImport", SAMPLE, "--save", "survey.kvp", "--force")
        for progid, view in (("Korvel.KmlMapExport", "Korvel Tools Map View"),
                             ("Korvel.KmlExport", "Korvel Tools CAD View")):
            out = os.path.join(work, progid + ".kml")
            # The survey places 0759 and 3040 alone, and the export says so of
            # the other seven.
            done = run(work, "export", "--filter", progid, "--job", "survey.kvp", out, "--force", quiet=False,
                       warning="Points without a position left out: 7")
            if f"# {progid}\n" not in done.stdout:
                sys.exit(f"{progid}: the log does not name the export by its ProgID:\n{done.stdout}")
            progress = [line for line in done.stderr.splitlines() if line.endswith("%")]
            if not progress or not progress[-1].endswith(": 100%"):
                sys.exit(f"{progid}: the progress does not end at 100 %:\n{done.stderr}")
            if not os.path.exists(out):
                sys.exit(f"{progid}: no file written")
            lint = subprocess.run(["xmllint", "--noout", out], capture_output=True, text=True)
            if lint.returncode != 0:
                sys.exit(f"{progid}: xmllint finds the file malformed:\n{lint.stderr}")
            with open(out, encoding="utf-8") as f:
                if view not in f.read():
                    sys.exit(f"{progid}: the file does not name {view!r}")
            print(f"ok: {progid}")


if __name__ == "__main__":
    main()
