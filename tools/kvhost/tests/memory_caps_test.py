#!/usr/bin/python3
"""Commands of a job of 100,000 points on a small machine: each run under a
cap on its address space (`prlimit --as`, as `ulimit -v` sets it) that it
cannot finish within. Each is refused in words ("not enough memory", the
limit named, exit 2) and never aborts; the files it read or would have
replaced are as they were, nothing it was writing is left beside them, and
its temporary folder in TMPDIR is gone. (Where kvhost itself says it, the
limit is named too.) A run at a cap it can finish within
succeeds as it would without one.

The commands: the import of the 100,000 points into a job, the summary
report on it, a `project set` that saves the job over itself, and its KML
export. Each has a ladder of caps: the lowest one fails it in any build of
these sources (it needs far more), the higher ones may or may not, as the
machine's cores and its allocator's arenas have it.

The kvhost driven is a build without sanitizers (`make test` builds
build/release first): under AddressSanitizer a failed allocation aborts
instead of throwing, and its shadow memory does not fit under a cap.

Usage: memory_caps_test.py --kvhost KVHOST --modules LIBDIR
       memory_caps_test.py --unavailable REASON   (fails, saying REASON)
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

POINTS = 100000
MIB = 1024 * 1024
# The caps of each command, in MiB, lowest first. Without a cap the import
# peaked at 570 MiB of address space, the report at 730, the `project set`
# at 265 and the KML export at 530 (a release build on eight cores; fewer
# cores take a little less: the allocator keeps fewer arenas).
CAPS = {
    "import": (250, 400, 500),
    "report": (300, 500),
    "project set": (150, 200),
    "export": (180, 300),
}
TIMEOUT = 120
MODULES = ("VumoData", "KVProject", "Report", "MemoReport", "PointSummary", "KmlCmd")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def exchange_file(path):
    """POINTS points with positions and a code, in the exchange format as a
    field computer writes it (UTF-16 with its mark); names in Hebrew,
    Greek and German among the plain ones."""
    names = ("גבול_א", "Όριο_", "Grenzstein_Ä", "P")
    parts = ["<?xml version='1.0' encoding='UTF-16'?>\n<RData status='Updated' Name='big.kvp'>\n",
             "<Layer status='New' id='2' Name='Survey'/>\n",
             "<Code status='New' id='3' Name='Tree' Layer='Survey' Code='TREE'/>\n"]
    for i in range(POINTS):
        parts.append("<Point id='%d' System='WGS84' Name='%s%d' Lat='32.%06d' Lon='35.%06d' EllHt='%d.5' "
                     "Layer='Survey'>\n<Code String='TREE %d' Code='TREE'/>\n</Point>\n"
                     % (100 + i, names[i % len(names)], i, i, (i * 7) % 1000000, i % 300, i))
    parts.append("</RData>\n")
    with open(path, "wb") as f:
        f.write("\ufeff".encode("utf-16-le") + "".join(parts).encode("utf-16-le"))


class Runner:
    def __init__(self, kvhost, root):
        self.kvhost = kvhost
        self.root = root
        self.registry = os.path.join(root, "registry.reg")
        self.env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"))
        self.runs = 0

    def run(self, words, cap=None):
        """kvhost WORDS, under a cap of `cap` MiB when given, with a TMPDIR
        of its own: (exit code, stderr, the names left in its TMPDIR)."""
        self.runs += 1
        tmp = os.path.join(self.root, "tmp-%d" % self.runs)
        os.mkdir(tmp)
        command = [self.kvhost, "--quiet", "--registry", self.registry] + list(words)
        if cap is not None:
            command = ["prlimit", "--as=%d" % (cap * MIB), "--"] + command
        result = subprocess.run(command, cwd=self.root, env=dict(self.env, TMPDIR=tmp), capture_output=True,
                                text=True, errors="replace", timeout=TIMEOUT)
        return result.returncode, result.stderr, sorted(os.listdir(tmp))

    def must(self, *words):
        code, err, _ = self.run(words)
        check(code == 0, "kvhost %s: exit %d: %s" % (" ".join(words), code, err))


def judge(name, cap, code, err, left, seconds):
    """A run under a cap: refused in words or done; True when refused."""
    print("%-12s %4d MiB: exit %d in %.1f s%s" % (name, cap, code, seconds,
                                                   (": " + err.strip().splitlines()[-1]) if err.strip() else ""))
    check("terminate called" not in err and code not in (-6, 134),
          "%s under %d MiB aborted (exit %d): %s" % (name, cap, code, err))
    check(left == [], "%s under %d MiB left in its TMPDIR: %s" % (name, cap, left))
    if code == 0:
        return False
    check(code == 2, "%s under %d MiB: exit %d, not 2: %s" % (name, cap, code, err))
    check(re.search(r"[Nn]ot enough memory", err),
          "%s under %d MiB was not refused for want of memory: %s" % (name, cap, err))
    check("not enough memory to finish" not in err or "%d MiB of address space kvhost may take (ulimit -v)" % cap in err,
          "%s under %d MiB did not name its limit: %s" % (name, cap, err))
    return True


def folder_state(folder):
    """Every file in `folder` (hidden ones too) with its digest."""
    return {entry: sha256(os.path.join(folder, entry)) if os.path.isfile(os.path.join(folder, entry)) else "dir"
            for entry in os.listdir(folder)}


def ladder(runner, name, words, folder, made):
    """`words` under each cap of `name`: the folder it works in is as it
    was after a refusal, and holds `made` after a success (the folder is
    then put back as it was for the next cap)."""
    refused = 0
    for cap in CAPS[name]:
        before = folder_state(folder)
        kept = folder + ".before"
        shutil.copytree(folder, kept)
        start = time.monotonic()
        code, err, left = runner.run(words, cap)
        if judge(name, cap, code, err, left, time.monotonic() - start):
            refused += 1
            check(folder_state(folder) == before, "%s under %d MiB changed %s: %s -> %s"
                  % (name, cap, folder, sorted(before), sorted(folder_state(folder))))
        else:
            check(os.path.exists(made), "%s under %d MiB said it was done, but made no %s" % (name, cap, made))
        shutil.rmtree(folder)
        os.rename(kept, folder)
    check(refused > 0, "%s was refused under none of its caps %s" % (name, CAPS[name]))


def scenario(args, root):
    runner = Runner(args.kvhost, root)
    for module in MODULES:
        runner.must("reg", "add", os.path.join(args.modules, module + ".so"))
    app = os.path.join(os.path.dirname(os.path.dirname(args.kvhost)), "app")
    os.makedirs(os.path.join(root, "data", "korvel"))
    shutil.copy(os.path.join(app, "examples", "reports.yff"), os.path.join(root, "data", "korvel", "reports.yff"))
    exchange_file(os.path.join(root, "points.xml"))

    # The import of the points into a job that holds one of its own.
    into = os.path.join(root, "into")
    os.mkdir(into)
    runner.must("project", "new", os.path.join(into, "site.kvp"), "--point", "Basis")
    ladder(runner, "import", ["import", "--filter", "Korvel.ExchangeXMLImport", "points.xml", "--into",
                              os.path.join(into, "site.kvp"), "--force"], into, os.path.join(into, "site.kvp"))

    # The job of the points, made without a cap, for the commands on it.
    job = os.path.join(root, "job")
    os.mkdir(job)
    runner.must("import", "--filter", "Korvel.ExchangeXMLImport", "points.xml", "--save", os.path.join(job, "big.kvp"))
    out = os.path.join(root, "out")
    os.mkdir(out)
    ladder(runner, "report", ["report", "--job", os.path.join(job, "big.kvp"), "--report", "Survey report", "--out",
                              os.path.join(out, "survey.html")], out, os.path.join(out, "survey.html"))
    ladder(runner, "project set", ["project", "set", os.path.join(job, "big.kvp"), os.path.join(job, "big.kvp"),
                                   "--force", "--select", "Point:P3", "--value", "layer=Survey"],
           job, os.path.join(job, "big.kvp"))
    kml = os.path.join(out, "kml")
    os.mkdir(kml)
    ladder(runner, "export", ["export", "--filter", "Korvel.KmlExport", "--job", os.path.join(job, "big.kvp"),
                              os.path.join(kml, "points.kml")], kml, os.path.join(kml, "points.kml"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvhost")
    parser.add_argument("--modules")
    parser.add_argument("--unavailable")
    args = parser.parse_args()
    if args.unavailable:
        print("memory_caps_test.py: %s" % args.unavailable)
        return 1
    args.kvhost, args.modules = os.path.abspath(args.kvhost), os.path.abspath(args.modules)
    if not os.access(args.kvhost, os.X_OK):
        print("memory_caps_test.py: no %s: build it first (make build; make test does)" % args.kvhost)
        return 1
    root = tempfile.mkdtemp(prefix="memory-caps-")
    try:
        scenario(args, root)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("every command under a cap was refused in words or done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
